// Conditions of conditional directive lines (#if, #elif, #else, #endif): a
// compiler and evaluator of SQL search conditions whose names a substitution
// routine resolves, and the nested stack that answers, line by line, whether
// the lines after a directive are taken. A predicate or stack belongs to one
// thread at a time; the module keeps no shared state.
#ifndef VORQUAL_DLPRED_H
#define VORQUAL_DLPRED_H

#include <cstdint>

#include "dlcommon.h"
#include "dlprssql.h"  // dl_node_t

struct dl_pred;

// Supplies the value of a name of a condition: sets the data type code, the
// length and the value pointer (which must stay valid until the predicate is
// compiled again or freed) and returns 0, or fills the status and returns
// its number.
typedef int (*dl_pred_substitute_t)(struct dl_pred* pred, dl_node_t* node, int* datatype,
                                    int* length, void** value, void* user,
                                    dl_status_t* status);

// One predicate; in a nested stack one level of IF/ELIF/ELSE blocks.
typedef struct dl_pred {
  int active;             // 1 between create and free
  int level_state;        // result of the last evaluation; the state of this level
  int was_true;           // some branch of this level has been true
  int level;              // depth from 1
  int mem_handle;         // the condition's tree and substituted values live here
  dl_node_t* node;        // root of the condition
  dl_node_t* cursor_node; // never set: conditions take no ON/WITH part here
  struct dl_pred* next;
  struct dl_pred* prev;
} dl_pred_t;

// Directive types of dl_pred_nested_t::type.
enum {
  DL_PRED_IF = 1,
  DL_PRED_ELIF = 2,
  DL_PRED_ELSE = 3,
  DL_PRED_ENDIF = 4,
};

// A stack of predicates for conditional blocks.
typedef struct dl_pred_nested {
  int active;       // 1 after create
  int state;        // 1 when lines are taken: this level and every enclosing one true
  int level_state;  // state of the current level alone
  int ignored;      // the last directive stands inside an enclosing false block
  int level;        // current depth; 0 outside every block
  int type;         // last directive, DL_PRED_IF ... DL_PRED_ENDIF
  int mem_handle;   // memory handle of the level records
  dl_pred_t* pred;  // the outermost level; deeper levels follow through next
} dl_pred_nested_t;

// Prepares a stack: state true at level 0. 0, or the message number.
int dl_pred_nested_create(dl_pred_nested_t* nested, dl_status_t* status);
// Processes one directive line ("if cond", "elif cond", "else", "endif", any
// case, optionally after '#'). The parser takes no options: `options` must be
// null or empty. Returns the new state (1 lines taken, 0 not), or -1 with
// DL_PRED_ERROR, DL_DIVISION_BY_ZERO, a conversion error or DL_NO_MEMORY.
int dl_pred_nested_process(dl_pred_nested_t* nested, const char* condition, const char* options,
                           dl_pred_substitute_t substitute, void* user, dl_status_t* status);
// Frees the stack; DL_PRED_ERROR "missing ENDIF" when a block is still open.
int dl_pred_nested_free(dl_pred_nested_t* nested, dl_status_t* status);

// The default substitution: HOST (node name), OS (operating-system name),
// ENDIAN ("LITTLE"), $NAME (the environment variable, empty when unset) and
// a double-quoted reference in braces (its expansion), each as a STRING;
// any other name fails with DL_PRED_ERROR and the name in buffer.
int dl_pred_substitute(dl_pred_t* pred, dl_node_t* node, int* datatype, int* length,
                       void** value, void* user, dl_status_t* status);

#endif
