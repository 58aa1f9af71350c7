/* Criteria grammar: keyword-search criteria from the scanner dlpc_yylex as a
 * tree of dl_node records with the criteria codes, on the parse handle.
 * Token codes are pinned: the enum of dlprscrt.h defines the same numbers and
 * is the one the scanner, the builders and the formatter use. */

%require "3.8"
%define api.pure full
%define api.prefix {dlpc_yy}
%define api.value.type {dl_yystype}
%define api.location.type {dl_yyltype}
%define parse.trace
%locations
/* The special characters that join into keywords and names make the grammar
 * ambiguous; the parser shifts, which joins as much as it can. */
%expect 222
%param {void* yyscanner}

%code requires {
#include "dlprssql.h"
#include "dlprscrt.h"
}

%code provides {
int dlpc_yylex(dl_yystype* value, dl_yyltype* location, void* yyscanner);
}

%code {
#include <cstring>

#include "dltrace.h"

/* A parse traces by its own record's switch: every test of the switch
 * stands where the scanner handle is in scope. The type name lets the
 * generator's definition of the switch compile as a mere declaration. */
typedef void* yyscanner;
#undef yydebug
#define yydebug *dlpc_yy_debug_flag(yyscanner)
#define YYFPRINTF(stream, ...) dl_otrace_msg(2048, __VA_ARGS__)
#define YYLOCATION_PRINT(stream, loc) dl_yylloc_print(stream, loc)

/* The parser's stacks hold 200 entries and never grow. */
#define YYINITDEPTH 200
#define YYMAXDEPTH 200

#define YYLLOC_DEFAULT(cur, rhs, n)                         \
  do {                                                      \
    if (n) {                                                \
      (cur).first_column = YYRHSLOC(rhs, 1).first_column;   \
      (cur).last_column = YYRHSLOC(rhs, n).last_column;     \
    } else {                                                \
      (cur).first_column = YYRHSLOC(rhs, 0).first_column;   \
      (cur).last_column = YYRHSLOC(rhs, 0).last_column;     \
    }                                                       \
  } while (0)

#define GSRC "yacc/dlprscrt"
#define NODE(op, l, r) dlpc_iadd_node(yyscanner, (op), (l), (r), GSRC, __LINE__)
#define LEAF(type, s) dlpc_iadd_leaf(yyscanner, (type), (s), GSRC, __LINE__)
/* A leaf made of one character. */
#define CH(c, type) dlpc_iadd_leaf(yyscanner, (type), dlpc_ichar_to_string(yyscanner, (c), GSRC, __LINE__), GSRC, __LINE__)
#define CAT(a, b, c) dlpc_iconcat_strings(yyscanner, (a), (b), (c), GSRC, __LINE__)
/* A leaf holding the last function word as typed. */
#define FN(type) LEAF((type), dlpc_istrdup(yyscanner, dlpc_yyget_extra(yyscanner)->function_text, GSRC, __LINE__))
#define STRIP(x) dlpc_strip_quotes(x)

static dl_node_t* dlpc_yy_recode(dl_node_t* np, int code) {
  np->op = code;
  return np;
}
}

%initial-action {
  @$.first_column = 1;
  @$.last_column = 1;
}

%token <i> DLPC_RW_ALL_KEYWDS 258
%token <i> DLPC_RW_ALL_ROWS 259
%token <i> DLPC_RW_AND 260
%token <i> DLPC_RW_BEFORE 261
%token <i> DLPC_RW_BETWEEN 262
%token <i> DLPC_RW_CONTAINS 263
%token <i> DLPC_RW_DISTANCE 264
%token <i> DLPC_RW_EMPTY 265
%token <i> DLPC_RW_EXCLUSIVE 266
%token <i> DLPC_RW_FALSE 267
%token <i> DLPC_RW_FILE 268
%token <i> DLPC_RW_FORMS 269
%token <i> DLPC_RW_IN 270
%token <i> DLPC_RW_KEYBASE 271
%token <i> DLPC_RW_MISSPELLINGS 272
%token <i> DLPC_RW_NEAR 273
%token <i> DLPC_RW_NOT 274
%token <i> DLPC_RW_QVLID 275
%token <i> DLPC_RW_QVLSI 276
%token <i> DLPC_RW_OR 277
%token <i> DLPC_RW_PHONETIC 278
%token <i> DLPC_RW_PROXIMITY 279
%token <i> DLPC_RW_SEGMENT 280
%token <i> DLPC_RW_SPELLCHECK 281
%token <i> DLPC_RW_STOPWORDS 282
%token <i> DLPC_RW_SYNONYMS 283
%token <i> DLPC_RW_TRUE 284
%token <i> DLPC_COMPOSITE 285
%token <i> DLPC_GE 286
%token <i> DLPC_GT 287
%token <i> DLPC_LE 288
%token <i> DLPC_LT 289
%token <i> DLPC_NE 290
%token <i> DLPC_SPACE 291
%token <s> DLPC_DOUBLE_QUOTED_KEYWORD 292
%token <s> DLPC_IDENTIFIER 293
%token <s> DLPC_SINGLE_QUOTED_KEYWORD 294
%token <s> DLPC_STRING 295
%token <s> DLPC_COMMENT 296
%token <s> DLPC_DOUBLE_QUOTED_STRING 297
%token <s> DLPC_FIELD_NUM 298
%token <s> DLPC_FLOAT 299
%token <s> DLPC_INTEGER 300
%token <s> DLPC_KEYWORD 301
%token <s> DLPC_SINGLE_QUOTED_STRING 302
%token <s> DLPC_WILDCARD_KEYWORD 303
%token <i> '!' '$' '&' '(' ')' ',' '\\' '<' '>' '[' ']' '{' '|' '}'

%type <n> criteria criteria_leading_list criteria_list criteria_no_lnot_list
%type <n> criteria_embedded_or criteria_embedded_and criteria_embedded_proximity
%type <n> criteria_embedded_space criteria_embedded_not
%type <n> criteria_no_lnot_embedded_or criteria_no_lnot_embedded_and
%type <n> criteria_no_lnot_embedded_proximity criteria_no_lnot_embedded_space
%type <n> criteria_item text_function exclusive_function contains_function keybase_function
%type <n> distance_function distance_argument in_function in_list composite_argument
%type <n> composite_list argument file file_field proximity_options keyword keyword_secondary
%type <n> keyword_primary special_keyword special_identifier filename identifier string
%type <n> double_quoted_string single_quoted_string number integer float field_num comment
%type <i> text_token proximity_operator relational_operator function_token

%printer { dl_otrace_msg(2048, "%s", $$); } <s>
%printer { dl_otrace_msg(2048, "%ld", $$); } <i>
%printer { dlpc_yy_trace_node(yyscanner, $$); } <n>

%start parse

%%

parse:
    criteria  { dlpc_yyget_extra(yyscanner)->treetop = $1; }
  ;

criteria:
    criteria_leading_list  { $$ = $1; }
  | criteria_list          { $$ = $1; }
  ;

/* A leading AND or OR applies to all that follows. */
criteria_leading_list:
    DLPC_RW_OR criteria_list  { $$ = NODE(DLPC_RW_OR, nullptr, $2); }
  | DLPC_RW_AND criteria_no_lnot_list  { $$ = NODE(DLPC_RW_AND, nullptr, $2); }
  | DLPC_RW_AND DLPC_RW_NOT criteria_no_lnot_list  {
      $$ = NODE(DLPC_RW_AND, nullptr, NODE(DLPC_RW_NOT, $3, nullptr));
    }
  | DLPC_RW_OR proximity_operator proximity_options criteria_list  {
      $$ = NODE(DLPC_RW_OR, nullptr, NODE($2, $4, $3));
    }
  | DLPC_RW_AND proximity_operator proximity_options criteria_no_lnot_list  {
      $$ = NODE(DLPC_RW_AND, nullptr, NODE($2, $4, $3));
    }
  | DLPC_RW_AND DLPC_RW_NOT proximity_operator proximity_options criteria_no_lnot_list  {
      $$ = NODE(DLPC_RW_AND, nullptr, NODE(DLPC_RW_NOT, NODE($3, $5, $4), nullptr));
    }
  | '(' criteria_leading_list ')'  { $$ = $2; }
  ;

/* After a leading AND the first item cannot begin with NOT. */
criteria_no_lnot_list:
    criteria_no_lnot_embedded_or  { $$ = $1; }
  ;

criteria_no_lnot_embedded_or:
    criteria_no_lnot_embedded_and  { $$ = $1; }
  | criteria_no_lnot_embedded_or DLPC_RW_OR criteria_embedded_and  { $$ = NODE(DLPC_RW_OR, $1, $3); }
  ;

criteria_no_lnot_embedded_and:
    criteria_no_lnot_embedded_proximity  { $$ = $1; }
  | criteria_no_lnot_embedded_and DLPC_RW_AND criteria_embedded_proximity  {
      $$ = NODE(DLPC_RW_AND, $1, $3);
    }
  ;

criteria_no_lnot_embedded_proximity:
    criteria_no_lnot_embedded_space  { $$ = $1; }
  | criteria_no_lnot_embedded_proximity proximity_operator proximity_options criteria_embedded_space  {
      $$ = NODE(DLPC_RW_AND, $1, NODE($2, $4, $3));
    }
  ;

criteria_no_lnot_embedded_space:
    criteria_item  { $$ = $1; }
  | criteria_no_lnot_embedded_space DLPC_SPACE criteria_embedded_not  { $$ = NODE(DLPC_SPACE, $1, $3); }
  ;

criteria_list:
    criteria_embedded_or  { $$ = $1; }
  ;

criteria_embedded_or:
    criteria_embedded_and  { $$ = $1; }
  | criteria_embedded_or DLPC_RW_OR criteria_embedded_and  { $$ = NODE(DLPC_RW_OR, $1, $3); }
  ;

criteria_embedded_and:
    criteria_embedded_proximity  { $$ = $1; }
  | criteria_embedded_and DLPC_RW_AND criteria_embedded_proximity  { $$ = NODE(DLPC_RW_AND, $1, $3); }
  ;

criteria_embedded_proximity:
    criteria_embedded_space  { $$ = $1; }
  | criteria_embedded_proximity proximity_operator proximity_options criteria_embedded_space  {
      $$ = NODE(DLPC_RW_AND, $1, NODE($2, $4, $3));
    }
  ;

criteria_embedded_space:
    criteria_embedded_not  { $$ = $1; }
  | criteria_embedded_space DLPC_SPACE criteria_embedded_not  { $$ = NODE(DLPC_SPACE, $1, $3); }
  ;

criteria_embedded_not:
    criteria_item  { $$ = $1; }
  | DLPC_RW_NOT criteria_item  { $$ = NODE(DLPC_RW_NOT, $2, nullptr); }
  ;

criteria_item:
    argument            { $$ = $1; }
  | composite_argument  { $$ = $1; }
  | in_function         { $$ = $1; }
  | distance_function   { $$ = $1; }
  | keybase_function    { $$ = $1; }
  | exclusive_function  { $$ = $1; }
  | contains_function   { $$ = $1; }
  | text_function       { $$ = $1; }
  | '(' criteria_list ')'  { $$ = $2; }
  | criteria_item comment  { $$ = NODE(DLPC_COMMENT, $1, $2); }
  ;

/* ---- Functions ---- */

text_function:
    text_token '(' criteria ')'  { $$ = NODE($1, $3, nullptr); }
  | text_token '(' criteria ',' string ')'  { $$ = NODE($1, $3, NODE(',', STRIP($5), nullptr)); }
  | text_token '(' criteria ',' ',' string ')'  { $$ = NODE($1, $3, NODE(',', nullptr, STRIP($6))); }
  | text_token '(' criteria ',' string ',' string ')'  {
      $$ = NODE($1, $3, NODE(',', STRIP($5), STRIP($7)));
    }
  ;

text_token:
    DLPC_RW_FORMS         { $$ = $1; }
  | DLPC_RW_MISSPELLINGS  { $$ = $1; }
  | DLPC_RW_PHONETIC      { $$ = $1; }
  | DLPC_RW_PROXIMITY     { $$ = $1; }
  | DLPC_RW_SPELLCHECK    { $$ = $1; }
  | DLPC_RW_STOPWORDS     { $$ = $1; }
  | DLPC_RW_SYNONYMS      { $$ = $1; }
  ;

exclusive_function:
    DLPC_RW_EXCLUSIVE '(' criteria_list ')'  { $$ = NODE(DLPC_RW_EXCLUSIVE, $3, nullptr); }
  ;

contains_function:
    DLPC_RW_CONTAINS '(' criteria_list ',' string ')'  { $$ = NODE(DLPC_RW_CONTAINS, $3, STRIP($5)); }
  ;

keybase_function:
    DLPC_RW_KEYBASE '(' integer ',' criteria_list ')'  { $$ = NODE(DLPC_RW_KEYBASE, $3, $5); }
  ;

distance_function:
    DLPC_RW_DISTANCE '(' distance_argument ',' distance_argument ',' distance_argument ')'  {
      $$ = NODE(DLPC_RW_DISTANCE, NODE(',', $3, $5), $7);
    }
  ;

distance_argument:
    number  { $$ = $1; }
  ;

in_function:
    DLPC_RW_IN '(' in_list ')'  { $$ = NODE(DLPC_RW_IN, $3, nullptr); }
  ;

in_list:
    criteria_list  { $$ = $1; }
  | in_list ',' criteria_list  { $$ = NODE(',', $1, $3); }
  ;

composite_argument:
    '[' composite_list ']'  { $$ = NODE(DLPC_COMPOSITE, $2, nullptr); }
  ;

composite_list:
    criteria_list  { $$ = $1; }
  | '|' composite_list  { $$ = NODE('|', nullptr, $2); }
  | composite_list '|'  { $$ = NODE('|', $1, nullptr); }
  | composite_list '|' criteria_list  { $$ = NODE('|', $1, $3); }
  ;

/* ---- Arguments ---- */

argument:
    keyword  { $$ = $1; }
  | file     { $$ = $1; }
  | DLPC_RW_ALL_KEYWDS  { $$ = NODE(DLPC_RW_ALL_KEYWDS, nullptr, nullptr); }
  | DLPC_RW_ALL_ROWS    { $$ = NODE(DLPC_RW_ALL_ROWS, nullptr, nullptr); }
  | DLPC_RW_FALSE '(' ')'  { $$ = NODE(DLPC_RW_FALSE, nullptr, nullptr); }
  | DLPC_RW_TRUE '(' ')'   { $$ = NODE(DLPC_RW_TRUE, nullptr, nullptr); }
  | DLPC_NE keyword  { $$ = NODE(DLPC_NE, $2, nullptr); }
  | DLPC_RW_BETWEEN keyword DLPC_RW_AND keyword  { $$ = NODE(DLPC_RW_BETWEEN, $2, $4); }
  | relational_operator keyword relational_operator keyword  {
      $$ = NODE(DLPC_RW_BETWEEN, NODE($1, $2, nullptr), NODE($3, $4, nullptr));
    }
  | relational_operator keyword  { $$ = NODE($1, $2, nullptr); }
  ;

/* ---- Files and row-id list references ---- */

file:
    '&'  { $$ = NODE(DLPC_RW_QVLSI, nullptr, nullptr); }
  | '&' filename  { $$ = NODE(DLPC_RW_FILE, $2, nullptr); }
  | '&' '&' filename  {
      $$ = NODE(DLPC_RW_FILE, $3, NODE(',', nullptr, LEAF(DLPC_STRING, dlpc_istrdup(yyscanner, "SORTED", GSRC, __LINE__))));
    }
  | '&' field_num filename  { $$ = NODE(DLPC_RW_FILE, $3, NODE(',', $2, nullptr)); }
  | '&' '&' field_num filename  {
      $$ = NODE(DLPC_RW_FILE, $4, NODE(',', $3, LEAF(DLPC_STRING, dlpc_istrdup(yyscanner, "SORTED", GSRC, __LINE__))));
    }
  | '$' filename  { $$ = NODE(DLPC_RW_QVLID, $2, nullptr); }
  | DLPC_RW_QVLSI '(' ')'  { $$ = NODE(DLPC_RW_QVLSI, nullptr, nullptr); }
  | DLPC_RW_QVLID '(' filename ')'  { $$ = NODE(DLPC_RW_QVLID, $3, nullptr); }
  | DLPC_RW_QVLID '(' filename ',' string ')'  { $$ = NODE(DLPC_RW_QVLID, $3, STRIP($5)); }
  | DLPC_RW_FILE '(' filename ')'  { $$ = NODE(DLPC_RW_FILE, $3, nullptr); }
  | DLPC_RW_FILE '(' filename ',' file_field ')'  { $$ = NODE(DLPC_RW_FILE, $3, NODE(',', $5, nullptr)); }
  | DLPC_RW_FILE '(' filename ',' ',' string ')'  {
      $$ = NODE(DLPC_RW_FILE, $3, NODE(',', nullptr, STRIP($6)));
    }
  | DLPC_RW_FILE '(' filename ',' file_field ',' string ')'  {
      $$ = NODE(DLPC_RW_FILE, $3, NODE(',', $5, STRIP($7)));
    }
  | DLPC_RW_SEGMENT '(' filename ')'  { $$ = NODE(DLPC_RW_SEGMENT, $3, nullptr); }
  | DLPC_RW_SEGMENT '(' filename ',' file_field ')'  {
      $$ = NODE(DLPC_RW_SEGMENT, $3, NODE(',', $5, nullptr));
    }
  | DLPC_RW_SEGMENT '(' filename ',' ',' string ')'  {
      $$ = NODE(DLPC_RW_SEGMENT, $3, NODE(',', nullptr, STRIP($6)));
    }
  | DLPC_RW_SEGMENT '(' filename ',' file_field ',' string ')'  {
      $$ = NODE(DLPC_RW_SEGMENT, $3, NODE(',', $5, STRIP($7)));
    }
  ;

file_field:
    DLPC_KEYWORD           { $$ = LEAF(DLPC_IDENTIFIER, $1); }
  | DLPC_WILDCARD_KEYWORD  { $$ = LEAF(DLPC_IDENTIFIER, $1); }
  | special_identifier     { $$ = $1; }
  | function_token         { $$ = FN(DLPC_IDENTIFIER); }
  | string                 { $$ = STRIP(dlpc_yy_recode($1, DLPC_IDENTIFIER)); }
  | integer                { $$ = $1; }
  ;

/* ---- Proximity ---- */

proximity_options:
    DLPC_SPACE   { $$ = nullptr; }
  | '(' ')'  { $$ = nullptr; }
  | '(' integer ')'  { $$ = NODE(',', $2, nullptr); }
  | '(' ',' string ')'  { $$ = NODE(',', nullptr, STRIP($3)); }
  | '(' integer ',' string ')'  { $$ = NODE(',', $2, STRIP($4)); }
  ;

proximity_operator:
    DLPC_RW_BEFORE  { $$ = $1; }
  | DLPC_RW_NEAR    { $$ = $1; }
  ;

relational_operator:
    DLPC_GE  { $$ = $1; }
  | DLPC_GT  { $$ = $1; }
  | DLPC_LE  { $$ = $1; }
  | DLPC_LT  { $$ = $1; }
  ;

/* ---- Keywords ---- */

keyword:
    keyword_secondary  { $$ = $1; }
  | double_quoted_string DLPC_WILDCARD_KEYWORD  {
      $$ = CAT(dlpc_yy_recode($1, DLPC_WILDCARD_KEYWORD), LEAF(DLPC_WILDCARD_KEYWORD, $2), nullptr);
    }
  | double_quoted_string  { $$ = dlpc_yy_recode($1, DLPC_DOUBLE_QUOTED_KEYWORD); }
  | single_quoted_string  { $$ = dlpc_yy_recode(STRIP($1), DLPC_SINGLE_QUOTED_KEYWORD); }
  | DLPC_RW_EMPTY '(' ')'  { $$ = NODE(DLPC_RW_EMPTY, nullptr, nullptr); }
  ;

keyword_secondary:
    keyword_primary  { $$ = $1; }
  | special_keyword  { $$ = $1; }
  | number  { $$ = dlpc_yy_recode(dlpc_ntoa($1), DLPC_KEYWORD); }
  ;

keyword_primary:
    DLPC_KEYWORD  { $$ = LEAF(DLPC_KEYWORD, $1); }
  | DLPC_WILDCARD_KEYWORD  { $$ = LEAF(DLPC_WILDCARD_KEYWORD, $1); }
  | DLPC_WILDCARD_KEYWORD double_quoted_string  { $$ = CAT(LEAF(DLPC_WILDCARD_KEYWORD, $1), $2, nullptr); }
  | DLPC_WILDCARD_KEYWORD double_quoted_string DLPC_WILDCARD_KEYWORD  {
      $$ = CAT(LEAF(DLPC_WILDCARD_KEYWORD, $1), $2, LEAF(DLPC_WILDCARD_KEYWORD, $3));
    }
  | function_token  { $$ = FN(DLPC_KEYWORD); }
  ;

/* Special characters joined into keywords. */
special_keyword:
    '!'  { $$ = CH('!', DLPC_KEYWORD); }
  | '!' keyword_secondary  { $$ = CAT(CH('!', DLPC_KEYWORD), $2, nullptr); }
  | keyword_secondary '!'  { $$ = CAT($1, CH('!', DLPC_KEYWORD), nullptr); }
  | keyword_secondary '!' keyword_secondary  { $$ = CAT($1, CH('!', DLPC_KEYWORD), $3); }
  | '{'  { $$ = CH('{', DLPC_KEYWORD); }
  | '{' keyword_secondary  { $$ = CAT(CH('{', DLPC_KEYWORD), $2, nullptr); }
  | keyword_secondary '{'  { $$ = CAT($1, CH('{', DLPC_KEYWORD), nullptr); }
  | keyword_secondary '{' keyword_secondary  { $$ = CAT($1, CH('{', DLPC_KEYWORD), $3); }
  | '}'  { $$ = CH('}', DLPC_KEYWORD); }
  | '}' keyword_secondary  { $$ = CAT(CH('}', DLPC_KEYWORD), $2, nullptr); }
  | keyword_secondary '}'  { $$ = CAT($1, CH('}', DLPC_KEYWORD), nullptr); }
  | keyword_secondary '}' keyword_secondary  { $$ = CAT($1, CH('}', DLPC_KEYWORD), $3); }
  | ','  { $$ = CH(',', DLPC_KEYWORD); }
  | ',' keyword_secondary  { $$ = CAT(CH(',', DLPC_KEYWORD), $2, nullptr); }
  | '\\'  { $$ = CH('\\', DLPC_KEYWORD); }
  | '\\' keyword_secondary  { $$ = CAT(CH('\\', DLPC_KEYWORD), $2, nullptr); }
  | keyword_secondary '\\'  { $$ = CAT($1, CH('\\', DLPC_KEYWORD), nullptr); }
  | keyword_secondary '\\' keyword_secondary  { $$ = CAT($1, CH('\\', DLPC_KEYWORD), $3); }
  | keyword_secondary '$'  { $$ = CAT($1, CH('$', DLPC_KEYWORD), nullptr); }
  | keyword_secondary '$' keyword_secondary  { $$ = CAT($1, CH('$', DLPC_KEYWORD), $3); }
  | keyword_secondary '&'  { $$ = CAT($1, CH('&', DLPC_KEYWORD), nullptr); }
  | keyword_secondary '&' keyword_secondary  { $$ = CAT($1, CH('&', DLPC_KEYWORD), $3); }
  ;

/* ---- Names ---- */

special_identifier:
    '!'  { $$ = CH('!', DLPC_IDENTIFIER); }
  | '!' identifier  { $$ = CAT(CH('!', DLPC_IDENTIFIER), $2, nullptr); }
  | identifier '!'  { $$ = CAT($1, CH('!', DLPC_IDENTIFIER), nullptr); }
  | identifier '!' identifier  { $$ = CAT($1, CH('!', DLPC_IDENTIFIER), $3); }
  | '{'  { $$ = CH('{', DLPC_IDENTIFIER); }
  | '{' identifier  { $$ = CAT(CH('{', DLPC_IDENTIFIER), $2, nullptr); }
  | identifier '{'  { $$ = CAT($1, CH('{', DLPC_IDENTIFIER), nullptr); }
  | identifier '{' identifier  { $$ = CAT($1, CH('{', DLPC_IDENTIFIER), $3); }
  | '}'  { $$ = CH('}', DLPC_IDENTIFIER); }
  | '}' identifier  { $$ = CAT(CH('}', DLPC_IDENTIFIER), $2, nullptr); }
  | identifier '}'  { $$ = CAT($1, CH('}', DLPC_IDENTIFIER), nullptr); }
  | identifier '}' identifier  { $$ = CAT($1, CH('}', DLPC_IDENTIFIER), $3); }
  | '\\'  { $$ = CH('\\', DLPC_IDENTIFIER); }
  | '\\' identifier  { $$ = CAT(CH('\\', DLPC_IDENTIFIER), $2, nullptr); }
  | identifier '\\'  { $$ = CAT($1, CH('\\', DLPC_IDENTIFIER), nullptr); }
  | identifier '\\' identifier  { $$ = CAT($1, CH('\\', DLPC_IDENTIFIER), $3); }
  | identifier '$'  { $$ = CAT($1, CH('$', DLPC_IDENTIFIER), nullptr); }
  | identifier '$' identifier  { $$ = CAT($1, CH('$', DLPC_IDENTIFIER), $3); }
  | identifier '&'  { $$ = CAT($1, CH('&', DLPC_IDENTIFIER), nullptr); }
  | identifier '&' identifier  { $$ = CAT($1, CH('&', DLPC_IDENTIFIER), $3); }
  ;

filename:
    DLPC_KEYWORD           { $$ = LEAF(DLPC_IDENTIFIER, $1); }
  | DLPC_WILDCARD_KEYWORD  { $$ = LEAF(DLPC_IDENTIFIER, $1); }
  | special_identifier     { $$ = $1; }
  | function_token         { $$ = FN(DLPC_IDENTIFIER); }
  | string                 { $$ = STRIP($1); }
  | number                 { $$ = dlpc_yy_recode(dlpc_ntoa($1), DLPC_IDENTIFIER); }
  ;

identifier:
    DLPC_KEYWORD           { $$ = LEAF(DLPC_IDENTIFIER, $1); }
  | DLPC_WILDCARD_KEYWORD  { $$ = LEAF(DLPC_IDENTIFIER, $1); }
  | special_identifier     { $$ = $1; }
  | function_token         { $$ = FN(DLPC_IDENTIFIER); }
  | string                 { $$ = STRIP(dlpc_yy_recode($1, DLPC_IDENTIFIER)); }
  | number                 { $$ = dlpc_yy_recode(dlpc_ntoa($1), DLPC_IDENTIFIER); }
  ;

/* ---- Strings, numbers and words ---- */

string:
    double_quoted_string  { $$ = $1; }
  | single_quoted_string  { $$ = $1; }
  ;

double_quoted_string:
    DLPC_DOUBLE_QUOTED_STRING  { $$ = LEAF(DLPC_STRING, $1); }
  ;

single_quoted_string:
    DLPC_SINGLE_QUOTED_STRING  { $$ = LEAF(DLPC_STRING, $1); }
  ;

number:
    integer  { $$ = $1; }
  | float    { $$ = $1; }
  ;

integer:
    DLPC_INTEGER  { $$ = LEAF(DLPC_INTEGER, $1); }
  ;

float:
    DLPC_FLOAT  { $$ = LEAF(DLPC_FLOAT, $1); }
  ;

field_num:
    DLPC_FIELD_NUM  { $$ = LEAF(DLPC_INTEGER, $1); }
  ;

comment:
    DLPC_COMMENT  { $$ = LEAF(DLPC_STRING, $1); }
  ;

function_token:
    DLPC_RW_CONTAINS      { $$ = $1; }
  | DLPC_RW_DISTANCE      { $$ = $1; }
  | DLPC_RW_EMPTY         { $$ = $1; }
  | DLPC_RW_EXCLUSIVE     { $$ = $1; }
  | DLPC_RW_FALSE         { $$ = $1; }
  | DLPC_RW_FILE          { $$ = $1; }
  | DLPC_RW_FORMS         { $$ = $1; }
  | DLPC_RW_IN            { $$ = $1; }
  | DLPC_RW_KEYBASE       { $$ = $1; }
  | DLPC_RW_MISSPELLINGS  { $$ = $1; }
  | DLPC_RW_QVLID         { $$ = $1; }
  | DLPC_RW_QVLSI         { $$ = $1; }
  | DLPC_RW_PHONETIC      { $$ = $1; }
  | DLPC_RW_PROXIMITY     { $$ = $1; }
  | DLPC_RW_SEGMENT       { $$ = $1; }
  | DLPC_RW_SPELLCHECK    { $$ = $1; }
  | DLPC_RW_STOPWORDS     { $$ = $1; }
  | DLPC_RW_SYNONYMS      { $$ = $1; }
  | DLPC_RW_TRUE          { $$ = $1; }
  ;

%%

/* Kept for callers that set it; each parse traces by its record's yydebug. */
int dlpc_yydebug = 0;
