// The calculator: infix expressions of doubles with + - * / % ^ and =,
// parentheses, hexadecimal numbers, the size units KB, MB and GB and the
// process-wide registers A to Z. Used where options and settings accept
// arithmetic. Thread-safe: each call parses into its own memory handle, and
// one expression's register reads and writes happen under the register lock.
#ifndef VORQUAL_DLCALC_H
#define VORQUAL_DLCALC_H

#include "dlcommon.h"

enum {
  DL_CALC_TOKEN_MAX = 16,  // characters of a name
  DL_CALC_NEST_MAX = 255,  // levels of parentheses
};

// Operand kinds.
enum {
  DL_CALC_SUBTREE = 1,
  DL_CALC_NAME = 2,      // a size unit
  DL_CALC_REGISTER = 3,  // A to Z
  DL_CALC_NUMBER = 4,
};

struct dl_calc_node;

typedef struct dl_calc_operand {
  int type;  // DL_CALC_SUBTREE ... DL_CALC_NUMBER; 0 for none
  union {
    double value;
    char token[DL_CALC_TOKEN_MAX + 1];
    struct dl_calc_node* node;
  };
} dl_calc_operand_t;

// A node of the expression tree; op is 0 while it has only its left operand.
typedef struct dl_calc_node {
  dl_calc_operand_t lop;
  char op;
  dl_calc_operand_t rop;
} dl_calc_node_t;

// Evaluates the expression into *result (0 on failure) and returns the
// status's error: 10228 for a bad name, 10229 for a malformed number or
// expression (the reason in msgs[0]), 10021 when memory runs out. With
// DL_CALC_DEBUG set the parsed tree is printed to standard output.
int dl_calc(char* expression, double* result, dl_status_t* status);

#endif
