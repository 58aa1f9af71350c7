// Reserved words of the SQL dialects and the symbol tables the SQL scanner
// looks them up in. The word tables are constants; each symbol table is built
// once per process (std::call_once) and never changed or freed afterwards, so
// lookups and the printing routines take no lock and any thread may call them.
// The general symbol-table operations (scopes, removal) are not thread-safe:
// one thread at a time per table.
#ifndef VORQUAL_DLPSSYM_H
#define VORQUAL_DLPSSYM_H

#include "dlcommon.h"

// ---- Symbol tables: 256 hash buckets keyed by name, with block scoping ----

typedef int dlp_symval_t;
typedef struct symbol_tag dlp_symbol_t;
typedef void (*dlp_symfunc_t)(dlp_symbol_t* sp);
typedef int (*dlp_symfunc1_t)(dlp_symbol_t* sp, void* arg);

enum { DLP_SYM_BUCKETS = 256 };  // the hash is the byte sum of the name modulo 256

struct symbol_tag {
  char* name;          // the caller's pointer, or a copy behind the record (str_alloc)
  int type;            // the caller's value; for reserved words the scanner token
  int blocklevel;      // the table's block level when the symbol was created
  int hashvalue;       // bucket index, 0 to 255
  dlp_symbol_t* next;  // all-symbols list, newest first
  dlp_symbol_t* prev;
  dlp_symbol_t* hnext;  // bucket chain, newest first
  dlp_symbol_t* hprev;
  dlp_symval_t uvalue;  // for the caller; never touched here
};

typedef struct dlp_symtab {
  dlp_symbol_t* syms;                   // all symbols, newest first
  dlp_symbol_t* hash[DLP_SYM_BUCKETS];  // bucket heads
  int size;                             // not maintained
  int blocklevel;                       // current nesting level, 0 at creation
  int local;                            // 0 global scope, 1 local scope
  int str_alloc;                        // 1: symbols keep their own copy of the name
  dlp_symfunc_t snew;                   // called with each new symbol, may be null
  dlp_symfunc_t sdelete;                // called with each symbol a block exit removes
} dlp_symtab_t;

// Tables and symbols live on one memory handle of the module, made at first
// use and kept for the life of the process. A null result means no memory.
dlp_symtab_t* dlp_sym_init(dlp_symfunc_t snew, dlp_symfunc_t sdelete);
void dlp_sym_delete(dlp_symtab_t* tabp);  // keeps everything allocated
void dlp_sym_globalscope(dlp_symtab_t* tabp);
void dlp_sym_localscope(dlp_symtab_t* tabp);
void dlp_sym_alloc(dlp_symtab_t* tabp);
void dlp_sym_noalloc(dlp_symtab_t* tabp);
// Names compare byte for byte; in local scope only symbols of the current
// block level and deeper are visible.
dlp_symbol_t* dlp_sym_lookup(const dlp_symtab_t* tabp, const char* s);
dlp_symbol_t* dlp_sym_create(dlp_symtab_t* tabp, const char* s, int type);
dlp_symbol_t* dlp_sym_intern(dlp_symtab_t* tabp, const char* s, int type);
// Removes sp; returns the next older symbol of the same name, or null.
dlp_symbol_t* dlp_sym_coalesce(dlp_symtab_t* tabp, dlp_symbol_t* sp);
void dlp_sym_enterblock(dlp_symtab_t* tabp);
void dlp_sym_leaveblock(dlp_symtab_t* tabp);
// Calls fn for each symbol, newest first, until fn returns 0.
void dlp_sym_all(dlp_symtab_t* tabp, dlp_symfunc1_t fn, void* arg);

// ---- Reserved words ----

// One row of a word table. The end row has word null, lex_token -1, token -1.
typedef struct dlp_res_word {
  const char* word;       // upper case; the operator's text in the operator table
  int lex_token;          // the scanner token (0 in the operator table)
  int token;              // the parse-tree node code, 0 when the word has none
  const char* token_str;  // the node code's name, null when token is 0 or -1
} dlp_res_word;

extern const dlp_res_word Dlp_sql_res_words[];   // standard SQL, always active
extern const dlp_res_word Dlp_zuvo_res_words[];  // the product dialect, always active
extern const dlp_res_word Dlp_ora_res_words[];   // SQL_SYNTAX bit 4
extern const dlp_res_word Dlp_ssv_res_words[];   // SQL_SYNTAX bit 8
extern const dlp_res_word Dlp_odbc_res_words[];  // SQL_SYNTAX bit 16
extern const dlp_res_word Dlp_misc_res_words[];  // operators, type words, structure nodes, leaves

// Dialect bits of SQL_SYNTAX that add word tables.
enum {
  DLP_SYNTAX_ORACLE = 4,
  DLP_SYNTAX_SQLSERVER = 8,
  DLP_SYNTAX_ODBC = 16,
};

// The symbol tables: null until built, then fixed for the life of the process.
// Each is written once inside its std::call_once; read one only after
// dlp_init_symtabs has succeeded for a mask that selects it.
extern dlp_symtab_t* Dlp_sql_symtab;
extern dlp_symtab_t* Dlp_zuvo_symtab;
extern dlp_symtab_t* Dlp_ora_symtab;
extern dlp_symtab_t* Dlp_ssv_symtab;
extern dlp_symtab_t* Dlp_odbc_symtab;

// Builds every table the dialect mask needs that does not exist yet; returns
// 0 or the status's message number. Tables built before a failure stay built
// and the next call tries the missing ones again.
int dlp_init_symtabs(int sql_syntax, dl_status_t* status);
// Builds one symbol table from a word table; *symtab stays null on failure.
int dlp_init_symtab(const dlp_res_word* table, dl_status_t* status, dlp_symtab_t** symtab);
// The first row of the six tables with node code token; null for 0 or none.
const dlp_res_word* dlp_find_token(int token);

extern "C" {
// The node code's name: "DLP_ZERO" for 0, "<undefined>" for an unknown code.
const char* dl_print_sql_token(int token);
// The code's word ("SELECT", "=", "NOT LIKE"); "#undefined#" when it has none.
const char* dl_print_sql_word(int token);
// The product dialect's words, comma-separated, into buffer. *length (when
// length is not null) receives the size the whole list needs, NUL included;
// words are copied while the running size is at most max_length, so a buffer
// of the reported size holds the whole list.
void dl_zuvo_reserved_words(char* buffer, int max_length, int* length);
// Non-zero when word (case-sensitive: pass it in upper case) is reserved in
// any dialect. Builds the tables when needed; answers 0 when that fails.
int dl_NodeIsReservedWord(const char* word);
}

#endif
