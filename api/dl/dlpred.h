// Predicates: SQL search conditions compiled by the SQL grammar into flat
// arrays of filters and arithmetic expressions, evaluated against values
// that a substitution routine supplies; and the nested stack that answers,
// line by line, whether the lines after a conditional directive (#if, #elif,
// #else, #endif) are taken. A predicate or stack belongs to one thread at a
// time; the module keeps no shared state.
#ifndef VORQUAL_DLPRED_H
#define VORQUAL_DLPRED_H

#include <cstdint>

#include "dlcommon.h"
#include "dlprssql.h"  // dl_node_t
#include "dlutsys.h"   // dl_sysinfo_t

struct dl_pred;

// Supplies the value of a name of a condition: sets the data type code, the
// length and the value pointer (null for a missing value; it must stay
// valid until the predicate is compiled again or freed: values allocated on
// the predicate's mem_handle do) and returns 0, or fills the status and
// returns its number.
typedef int (*dl_pred_substitute_t)(struct dl_pred* pred, dl_node_t* node, int* datatype,
                                    int* length, void** value, void* user,
                                    dl_status_t* status);

// One value of a filter or an expression.
typedef struct dl_pred_operand {
  dl_node_t* orig_node;  // the node it stands for; null when it refers to a result
  int subscript;         // -1, or the index of the expression (of the sub-filter
                         // for AND and OR) whose result is the value
  int datatype;          // data type code, 0 while unknown
  int length;            // bytes
  void* buffer;          // the value; null when missing (NULL, or not substituted)
} dl_pred_operand_t;

// One arithmetic operation; its result is always a FLOAT of 8 bytes.
typedef struct dl_pred_expr {
  dl_pred_operand_t left_op;
  dl_pred_operand_t right_op;
  int operation;              // '*', '+', '-' or '/'
  dl_pred_operand_t result;   // buffer null while the result is missing
  double* slot;               // the result's 8 bytes, on the predicate's handle
} dl_pred_expr_t;

// rel_op of a filter that tests a bare value for truth: a BOOLEAN is its
// value, a number is true when not zero, a text is read as a BOOLEAN, a
// missing value is false.
#define DL_PRED_TRUTH_TEST DLP_RW_TRUE

// One test.
typedef struct dl_pred_filter {
  dl_pred_operand_t left_op;   // AND, OR: the left sub-filter (subscript); else the value
  dl_pred_operand_t right_op;  // AND, OR: the right sub-filter; comparisons: the other
                               // value; LIKE: the pattern; IS: the TRUE, FALSE, NULL
                               // or UNKNOWN node
  int num_right_ops;           // operands of right_op_array
  dl_pred_operand_t* right_op_array;  // IN: the list; BETWEEN: the two bounds
  int rel_op;                  // the test's node code
  char escape;                 // escape character of LIKE and ILIKE, 0 for none
  int negate;                  // 1: the result is inverted
  int result;                  // 1 true, 0 false after evaluation
} dl_pred_filter_t;

// One predicate; in a nested stack one level of IF/ELIF/ELSE blocks.
typedef struct dl_pred {
  int active;               // 1 between create and free
  int level_state;          // result of the last evaluation; the state of this level
  int was_true;             // nested use: some branch of this level has been true
  int level;                // nested use: depth from 1
  int mem_handle;           // the tree, result slots and substituted values live here
  dl_node_t* node;          // root of the condition
  dl_node_t* cursor_node;   // the ON / WITH part after the condition; kept, not used
  struct dl_pred* next;     // nested stack links
  struct dl_pred* prev;
  dl_pred_expr_t* expressions;  // growable arrays on memory handle 2, in the order
  dl_pred_filter_t* filters;    // of evaluation: inputs before their users
  int num_expressions;
  int num_filters;
  dl_sysinfo_t* sysinfo;    // filled at the first need of the default substitution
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

// Every routine returns the status's number (0 on success) unless said.

// Clears the record and makes it active.
int dl_pred_create(dl_pred_t* pred, dl_status_t* status);
// Compiles a search condition (parsed as "KT_WHERE condition" with the
// parser options given), discarding an earlier compilation first.
// DL_PRED_ERROR for an inactive record or a node that is not a value,
// DL_NODE_NOT_SUPPORTED for a function, CASE, subquery or other node that a
// condition here cannot hold, the parser's number for a syntax error.
int dl_pred_process_where(dl_pred_t* pred, const char* condition, const char* options,
                          dl_status_t* status);
// Compiles a condition tree that the caller parsed or built; it must stay
// valid while the predicate is used. Failures as for dl_pred_process_where.
int dl_pred_process_node(dl_pred_t* pred, dl_node_t* node, dl_status_t* status);
// Calls substitute (when not null) once for each operand that is not a
// literal, in array order; stops at its first failure.
int dl_pred_fill_data(dl_pred_t* pred, dl_pred_substitute_t substitute, void* user,
                      dl_status_t* status);
// 1 true, 0 false, -1 with the status filled (DL_DIVISION_BY_ZERO, a
// conversion or comparison error ...). Also stored in level_state.
int dl_pred_evaluate(dl_pred_t* pred, dl_status_t* status);
// Frees the arrays and the memory handle with the tree and the values.
int dl_pred_free(dl_pred_t* pred, dl_status_t* status);

// Prepares a stack: state true at level 0.
int dl_pred_nested_create(dl_pred_nested_t* nested, dl_status_t* status);
// Processes one directive line ("if cond", "elif cond", "else", "endif", any
// case, optionally after '#'); options go to the parser. Returns the new
// state (1 lines taken, 0 not), or -1 with the status filled.
int dl_pred_nested_process(dl_pred_nested_t* nested, const char* condition, const char* options,
                           dl_pred_substitute_t substitute, void* user, dl_status_t* status);
// Frees the stack; DL_PRED_ERROR "missing ENDIF" when a block is still open.
int dl_pred_nested_free(dl_pred_nested_t* nested, dl_status_t* status);

// The default substitution, for conditions from scripts, commands and SQL:
// HOST (node name), OS (operating-system name), ENDIAN ("LITTLE"), $NAME
// (the environment variable, empty when unset) and a double-quoted
// reference in braces, each as a STRING. Restricted: $NAME and references
// read only VORQUAL_* variables, PWD and CWD, and run no command; anything
// else, and any other name, fails with DL_PRED_ERROR and the name in buffer.
int dl_pred_substitute(dl_pred_t* pred, dl_node_t* node, int* datatype, int* length,
                       void** value, void* user, dl_status_t* status);
// The same reading every variable and expanding references in full
// (commands included): only for the reader of installation-owned ini files.
int dl_pred_substitute_full(dl_pred_t* pred, dl_node_t* node, int* datatype, int* length,
                            void** value, void* user, dl_status_t* status);

#endif
