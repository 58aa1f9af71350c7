// Connection strings: [user[:password]@][[host[:port]]]file[[node]][&options]
// parsed into a dl_connection record and formatted back.
// Any thread may call these; they work on caller memory and blocks of the
// data memory handle only. The formatted text carries the password in
// clear (it goes on the wire): show it only through dl_mask_text.
#ifndef VORQUAL_DLUTCONN_H
#define VORQUAL_DLUTCONN_H

#include "dlcommon.h"

typedef struct dl_connection {
  bool brackets;       // the text had a bracketed server part, even an empty one
  char user[65];       // at most 64 characters
  char password[65];   // at most 64 characters
  char host[65];       // at most 64 characters
  int port;            // 0 when none was given
  char filename[256];  // after the file layer's processing
  char node[256];      // at most 64 characters
  char options[257];   // at most 256 characters
} dl_connection_t;

// Parsing roles: the client side may forward the string to a server; the
// server side opens the environment. Any other role expands nothing.
#define DL_CONN_CLIENT 1
#define DL_CONN_SERVER 2

// A formatting buffer with an empty delimiter needs this many bytes plus the
// file name's length.
#define DL_CONN_FMT_SIZE 1553

extern "C" {
int dl_iparse_connection_string_alloc(const char* string, dl_connection_t* conn, char** filename,
                                      int role, dl_status_t* status, const char* file, int line);
int dl_parse_connection_string(const char* string, dl_connection_t* conn, int role,
                               dl_status_t* status);
// host must hold 65 bytes.
int dl_parse_host_port(const char* string, char* host, int* port, dl_status_t* status);

char* dl_fmt_connection_string(const dl_connection_t* conn, char* string);
char* dl_fmt_connection_string_ex(const dl_connection_t* conn, char* string, bool local,
                                  const char* delim);
int dl_ifmt_connection_string_alloc(const dl_connection_t* conn, const char* filename,
                                    char** string, bool local, dl_status_t* status,
                                    const char* file, int line);
char* dl_fmt_env_node(char* string, const char* environment, const char* node);
}

#define dl_parse_connection_string_alloc(string, conn, filename, role, status) \
  dl_iparse_connection_string_alloc((string), (conn), (filename), (role), (status), __FILE__, \
                                    __LINE__)
#define dl_fmt_connection_string_alloc(conn, filename, string, local, status) \
  dl_ifmt_connection_string_alloc((conn), (filename), (string), (local), (status), __FILE__, \
                                  __LINE__)

#endif
