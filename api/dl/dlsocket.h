// The socket layer's host-name and address queries of this machine: its
// short and fully qualified node names and an address of its interfaces.
// Thread-safe: init starts the module once under Dl_socket_mtx; the queries
// work on the caller's buffers.
#ifndef VORQUAL_DLSOCKET_H
#define VORQUAL_DLSOCKET_H

#include <cstddef>

#include "dlcommon.h"

namespace dl {

class Socket {
 public:
  // Starts the socket layer once per process. 0, or 10076 once a start
  // failed.
  static int init(dl::Status* status);
  // This host's name resolved and turned back into a name without its
  // domain part. On failure the buffer is empty.
  static int get_nodename(char* nodename, size_t len, dl::Status* status);
  // This host's canonical (fully qualified) name. On failure the buffer is
  // empty.
  static int get_full_nodename(char* nodename, size_t len, dl::Status* status);
  // The numeric text of the first address of IP version ip_version (4 or 6,
  // any other value either) of this machine's interfaces, leaving out
  // loopback and IPv6 link-local addresses. No such interface leaves ip
  // unchanged and succeeds. node names the machine asked about: only this
  // machine's own interfaces are consulted.
  static int get_ip_address(const char* node, int ip_version, char* ip, size_t len,
                            dl::Status* status);

  // Message numbers of a system error and of a resolver (EAI_*) code.
  static int error_to_dlmsg(int err);
  static int eai_error_to_dlmsg(int code);

  // 0 not started, 1 started, -1 start-up failed.
  static int initialized;
};

}  // namespace dl

#endif
