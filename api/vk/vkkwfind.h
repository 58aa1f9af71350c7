// Boolean keyword find: the criteria syntax (quoted strings, same-list
// prefixes, operator rewriting, the term tree and its operation list), the
// evaluation of the terms as a series of vk_find calls, and the call qvlfind.
// All state is process-wide and unguarded (the node heap, the quoted strings,
// the statics of vkkw.h): one keyword find runs at a time in a process, and
// qvlfind takes the kernel lock.
#ifndef VORQUAL_VKKWFIND_H
#define VORQUAL_VKKWFIND_H

#include <cstddef>

#include "vkkw.h"

// ---- internal control codes of rewritten criteria (besides those of vkkw.h)

constexpr char VKKW_REMOVED = 24;  // blank to be squeezed out
constexpr char VKKW_NOT = 25;
constexpr char VKKW_AND = 27;
constexpr char VKKW_OR = 28;

// Operations of a term.
constexpr int QVL_OP_FIRST = 0;
constexpr int QVL_OP_NOT = 1;
constexpr int QVL_OP_AND_NOT = 2;
constexpr int QVL_OP_OR_NOT = 3;
constexpr int QVL_OP_AND = 4;
constexpr int QVL_OP_OR = 5;

constexpr int QVL_NODES = 512;          // terms of one criteria find
constexpr int QVL_QUOTED_SIZE = 4096;   // quoted strings of one criteria find

// Results of qvl_parse_samelist besides failure codes.
constexpr int QVL_SAMELIST_NONE = 0;    // criteria follow
constexpr int QVL_SAMELIST_ONLY = 1;    // "*" alone: the same list
constexpr int QVL_SAMELIST_BACKOUT = 2; // "<" alone: back out

// ---- process-wide state of the syntax (vkkwsyn.cpp)

namespace vkkw {
extern char quoted_strings[QVL_QUOTED_SIZE];  // strings in order, each ended by a zero byte
extern int quote_marker;                      // offset of the string stored last
extern parse_type node_heap[QVL_NODES];
extern int node_count;
extern parse_type* tos_operation;             // first entry of the operation list
extern int start_arg_len;                     // length of the rewritten criteria
}  // namespace vkkw

extern "C" {
// The all-items keyword "@" (reset by every qvlfind call).
extern char qvlfind_all_items[4];

// The boolean keyword find; see vkkwfind.cpp for the mode word and tags.
// `User_Argument` is the criteria text (ended by ";").
void qvlfind(short* Base, short* Set, short* Mode, short* status, short* Key,
             short* User_Argument);
}

// ---- criteria syntax (vkkwsyn.cpp)

// Takes the quoted strings out of the zero-terminated `Arg`: 0, -3219 or
// -3244.
int parse_quoted_arg(char* Arg);
// Reads a same-list prefix: QVL_SAMELIST_NONE (with *arg moved past the
// prefix and *prev_same_list set), ONLY, BACKOUT, or -3246. `buffer` holds
// at least strlen(*arg) + 1 bytes.
int qvl_parse_samelist(char** arg, int* prev_same_list, char* buffer, int disallow_asterisk);
// Rewrites the zero-terminated `arg` into the internal form in place;
// `temp_buf` holds strlen(arg) + 1 bytes.
void qvl_translate_arg(char* arg, char* temp_buf);
// Refuses a rewritten text that starts with an operator (-3241).
int qvl_start_check(const char* arg, int same_list_op);
// Parses the internal form into terms; *Node receives the first term. 0 or
// a failure code.
int parse_keywords(char* Arg, parse_type** Node, int Level, int Implied_And,
                   const char* wildcards, char* StartArg);
parse_type* malloc_node(void);
void init_node_count(void);
// Builds the operation list from the tree that starts at *Node_Ptr.
void stack_keywords(parse_type** Node_Ptr);
void push_operator(parse_type* Node);
// Fills in the quoted string of the marker at `Marker`; the stored value.
int qvlfind_add_quote_marker(char* Marker, char* StartArg);
// Offset in quoted_strings of the string of a filled marker.
int qvl_marker_offset(const char* Marker);
// Appends "+" and the keyword (markers expanded, strings re-quoted) of each
// term of the chain at `Node` whose keyword_len is positive. 0 or
// VKKW_TOO_LONG when `Arg` (Room bytes) cannot hold them.
int qvlfind_construct_concated_ors(parse_type* Node, char* Arg, size_t Room);

// ---- evaluation (vkkwbool.cpp)

// Appends the same-list join to the operation list at *Tos_Node.
void add_same_list(parse_type** Tos_Node);
// Evaluates the operation list; 0 or the failing status word 0. The result
// is the base's current list; *empty tells that it found nothing.
int qvl_evaluate(parse_type* Tos_Node, int* empty);
// Joins the earlier list with the result (mode 2) or keeps it alone
// (mode 1); 0 or the failing status word 0.
int apply_same_list(int mode);
// Vk_find calls made by the evaluation of the current qvlfind call (tests
// and traces); qvl_eval_reset empties the count and the token texts.
int qvl_eval_calls(void);
void qvl_eval_reset(void);

#endif
