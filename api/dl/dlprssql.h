// SQL parse front end: the parse-tree node codes, the per-parse state shared
// by the scanner, the grammar and the tree builders, the builders, the
// scanner's gathering routines and the error routine. dl_parse_sql and the
// printers may be called by any thread; the builders, the gathering routines
// and dlp_yyerror run only inside one parse, on the thread that called
// dl_parse_sql, and touch only that parse's record and parse handle.
#ifndef VORQUAL_DLPRSSQL_H
#define VORQUAL_DLPRSSQL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "dlcommon.h"

struct dlp_symtab;

// The parse-tree node: an operand of a leaf points to its text or to an
// 8-byte number slot beside the node; interior nodes use np in both operands.
struct dl_node;
typedef union dl_leaf {
  char* s;
  long* i;
  double* d;
  int64_t* b;
  struct dl_node* np;
} dl_leaf_t;

typedef struct dl_node {
  int32_t op;       // node code
  dl_leaf_t left;
  dl_leaf_t right;
  char* str;        // a leaf's token text; null on interior nodes
} dl_node_t;

// ---- Node codes (the `op` of a dl_node) ----
// 33..126 single characters (their own code), 257..699 reserved words and
// $ functions, 700..713 type words, 750..771 composite operators, 800..806
// comparisons, 825..837 structure nodes, 900..912 leaves.
enum dlp_node_code {
  DLP_ZERO = 0,
  DLP_RW_ABS = 257,
  DLP_RW_ACCESS = 258,
  DLP_RW_ACOS = 259,
  DLP_RW_ACOSD = 260,
  DLP_RW_ACOSH = 261,
  DLP_RW_ACQUIRE = 262,
  DLP_RW_ACTION = 263,
  DLP_RW_AFTER = 264,
  DLP_RW_ALL = 265,
  DLP_RW_AND = 266,
  DLP_RW_ANY = 267,
  DLP_RW_APPLY = 268,
  DLP_RW_AS = 269,
  DLP_RW_ASC = 270,
  DLP_RW_ASIN = 271,
  DLP_RW_ASIND = 272,
  DLP_RW_ASINH = 273,
  DLP_RW_ASK = 274,
  DLP_RW_ASSIGNVALUES = 275,
  DLP_RW_AT = 276,
  DLP_RW_ATAN = 277,
  DLP_RW_ATAN2 = 278,
  DLP_RW_ATAN2D = 279,
  DLP_RW_ATAND = 280,
  DLP_RW_ATANH = 281,
  DLP_RW_ATTACH = 282,
  DLP_RW_AUTOFILTER = 283,
  DLP_RW_AVG = 284,
  DLP_RW_BEFORE = 285,
  DLP_RW_BETWEEN = 286,
  DLP_RW_BIT_LENGTH = 287,
  DLP_RW_BITMAP = 288,
  DLP_RW_BOTH = 289,
  DLP_RW_BY = 290,
  DLP_RW_CASCADE = 291,
  DLP_RW_CASE = 292,
  DLP_RW_CASE_INSENSITIVE = 293,
  DLP_RW_CASE_SENSITIVE = 294,
  DLP_RW_CAST = 295,
  DLP_RW_CBRT = 296,
  DLP_RW_CEILING = 297,
  DLP_RW_CHARACTER_LENGTH = 298,
  DLP_RW_CHECK = 299,
  DLP_RW_CHR = 300,
  DLP_RW_CLOSE = 301,
  DLP_RW_COLUMN = 302,
  DLP_RW_COMMAND = 303,
  DLP_RW_COMMIT = 304,
  DLP_RW_CONNECT = 305,
  DLP_RW_CONNECTION = 306,
  DLP_RW_CONNECTIONSTRING = 307,
  DLP_RW_CONSTRAINT = 308,
  DLP_RW_CONTROLLER = 309,
  DLP_RW_CONVERT = 310,
  DLP_RW_CORRESPONDING = 311,
  DLP_RW_COS = 312,
  DLP_RW_COSD = 313,
  DLP_RW_COSH = 314,
  DLP_RW_COT = 315,
  DLP_RW_COTD = 316,
  DLP_RW_COUNT = 317,
  DLP_RW_CREATE = 318,
  DLP_RW_CROSS = 319,
  DLP_RW_CURRENT = 320,
  DLP_RW_CURRENT_DATE = 321,
  DLP_RW_CURRENT_TIME = 322,
  DLP_RW_CURRENT_TIMESTAMP = 323,
  DLP_RW_CURRENT_USER = 324,
  DLP_RW_CURSOR = 325,
  DLP_RW_CUSTOM = 326,
  DLP_RW_DATA = 327,
  DLP_RW_DATA_CACHING = 328,
  DLP_RW_DATA_DIRECTORY = 329,
  DLP_RW_DATABASE = 330,
  DLP_RW_DATABASES = 331,
  DLP_RW_DAY = 332,
  DLP_RW_DBMS = 333,
  DLP_RW_DDL = 334,
  DLP_RW_DEFAULT = 335,
  DLP_RW_DEFERRED = 336,
  DLP_RW_DEFERRABLE = 337,
  DLP_RW_DEGREES = 338,
  DLP_RW_DELETE = 339,
  DLP_RW_DELETEINDEX = 340,
  DLP_RW_DELETES = 341,
  DLP_RW_DELIMITED = 342,
  DLP_RW_DESC = 343,
  DLP_RW_DESCRIBE = 344,
  DLP_RW_DETACH = 345,
  DLP_RW_DISCARD = 346,
  DLP_RW_DISCONNECT = 347,
  DLP_RW_DISTINCT = 348,
  DLP_RW_DIV = 349,
  DLP_RW_DML = 350,
  DLP_RW_DROP = 351,
  DLP_RW_DSN = 352,
  DLP_RW_DYNAMIC = 353,
  DLP_RW_ELSE = 354,
  DLP_RW_END = 355,
  DLP_RW_ENVIRONMENT = 356,
  DLP_RW_ERRORING = 357,
  DLP_RW_ESCAPE = 358,
  DLP_RW_EVERY = 359,
  DLP_RW_EXCEPT = 360,
  DLP_RW_EXCLUDED_WORDS = 361,
  DLP_RW_EXISTS = 362,
  DLP_RW_EXP = 363,
  DLP_RW_EXPLAIN = 364,
  DLP_RW_EXPORT = 365,
  DLP_RW_EXTRACT = 366,
  DLP_RW_FALSE = 367,
  DLP_RW_FILE = 368,
  DLP_RW_FILEDSN = 369,
  DLP_RW_FLATFILE = 370,
  DLP_RW_FLOOR = 371,
  DLP_RW_FOR = 372,
  DLP_RW_FOREIGN = 373,
  DLP_RW_FORMAT = 374,
  DLP_RW_FROM = 375,
  DLP_RW_FULL = 376,
  DLP_RW_FULLTEXT = 377,
  DLP_RW_GENERIC = 378,
  DLP_RW_GLOBAL = 379,
  DLP_RW_GREATEST = 380,
  DLP_RW_GRID = 381,
  DLP_RW_GROUP = 382,
  DLP_RW_HAVING = 383,
  DLP_RW_HELPER = 384,
  DLP_RW_HOUR = 385,
  DLP_RW_IF = 386,
  DLP_RW_IFNULL = 387,
  DLP_RW_ILIKE = 388,
  DLP_RW_IMMEDIATE = 389,
  DLP_RW_IN = 390,
  DLP_RW_INDEX = 391,
  DLP_RW_INDEX_DIRECTORY = 392,
  DLP_RW_INDEX_MAINTENANCE = 393,
  DLP_RW_INDEXES = 394,
  DLP_RW_INITIALLY = 395,
  DLP_RW_INDICATOR = 396,
  DLP_RW_INITCAP = 397,
  DLP_RW_INNER = 398,
  DLP_RW_INSERT = 399,
  DLP_RW_INSERTINDEX = 400,
  DLP_RW_INSERTS = 401,
  DLP_RW_INSTALL = 402,
  DLP_RW_INSTANCE = 403,
  DLP_RW_INSTR = 404,
  DLP_RW_INTERSECT = 405,
  DLP_RW_INTERVAL = 406,
  DLP_RW_INTO = 407,
  DLP_RW_IS = 408,
  DLP_RW_ISINFINITE = 409,
  DLP_RW_ISNAN = 410,
  DLP_RW_JDBC = 411,
  DLP_RW_JOIN = 412,
  DLP_RW_KEY = 413,
  DLP_RW_KEYWORDING = 414,
  DLP_RW_LEADING = 415,
  DLP_RW_LEAST = 416,
  DLP_RW_LEFT = 417,
  DLP_RW_LIKE = 418,
  DLP_RW_LN = 419,
  DLP_RW_LOAD = 420,
  DLP_RW_LOCAL = 421,
  DLP_RW_LOG = 422,
  DLP_RW_LONGEST = 423,
  DLP_RW_LOWER = 424,
  DLP_RW_LPAD = 425,
  DLP_RW_MATCH = 426,
  DLP_RW_MAX = 427,
  DLP_RW_MAX_THREADS = 428,
  DLP_RW_MDK = 429,
  DLP_RW_MIN = 430,
  DLP_RW_MINUTE = 431,
  DLP_RW_MOD = 432,
  DLP_RW_MONTH = 433,
  DLP_RW_MYSQL = 434,
  DLP_RW_NAMED = 435,
  DLP_RW_NATIVE = 436,
  DLP_RW_NATURAL = 437,
  DLP_RW_NO = 438,
  DLP_RW_NODE = 439,
  DLP_RW_NODES = 440,
  DLP_RW_NONE = 441,
  DLP_RW_NOT = 442,
  DLP_RW_NULL = 443,
  DLP_RW_NULLIF = 444,
  DLP_RW_KT_FROM = 446,
  DLP_RW_KT_SELECT = 447,
  DLP_RW_KT_WHERE = 448,
  DLP_RW_OCTET_LENGTH = 449,
  DLP_RW_ODBC = 450,
  DLP_RW_OF = 451,
  DLP_RW_OFX = 452,
  DLP_RW_VORQUAL = 453,
  DLP_RW_ON = 454,
  DLP_RW_OPEN = 455,
  DLP_RW_OPTIONS = 456,
  DLP_RW_OR = 457,
  DLP_RW_ORACLE = 458,
  DLP_RW_ORDER = 459,
  DLP_RW_OST = 460,
  DLP_RW_OUTER = 461,
  DLP_RW_OVERLAPS = 462,
  DLP_RW_OVERLAY = 463,
  DLP_RW_PARTIAL = 464,
  DLP_RW_PARTITION = 465,
  DLP_RW_PARTITION_BY = 466,
  DLP_RW_PARTITIONED = 467,
  DLP_RW_PASSWORD = 468,
  DLP_RW_PERMANENT = 469,
  DLP_RW_PHONETIC = 470,
  DLP_RW_PHYSICAL = 471,
  DLP_RW_PI = 472,
  DLP_RW_PLACING = 473,
  DLP_RW_POOL = 474,
  DLP_RW_POSITION = 475,
  DLP_RW_POSTGRESQL = 476,
  DLP_RW_POWER = 477,
  DLP_RW_POWERSEARCH = 478,
  DLP_RW_PREJOIN = 479,
  DLP_RW_PRESERVE = 480,
  DLP_RW_PRIMARY = 481,
  DLP_RW_PROXIMITY = 482,
  DLP_RW_QUALIFY = 483,
  DLP_RW_QUERIES = 484,
  DLP_RW_VEDUVADOD = 485,
  DLP_RW_RADIANS = 486,
  DLP_RW_RANDOM = 487,
  DLP_RW_RELEASE = 488,
  DLP_RW_RECORD_COMPLEX = 489,
  DLP_RW_RECORD_SPECIFIC = 490,
  DLP_RW_REFERENCES = 491,
  DLP_RW_REMOTE = 492,
  DLP_RW_REMOVE = 493,
  DLP_RW_REPEAT = 494,
  DLP_RW_REPLACE = 495,
  DLP_RW_REVERSE = 496,
  DLP_RW_RIGHT = 497,
  DLP_RW_ROLLUP = 498,
  DLP_RW_ROLLUPS = 499,
  DLP_RW_ROUND = 500,
  DLP_RW_ROWID = 501,
  DLP_RW_ROWS = 502,
  DLP_RW_RPAD = 503,
  DLP_RW_SAMPLE = 504,
  DLP_RW_SECOND = 505,
  DLP_RW_SEGMENT = 506,
  DLP_RW_SEGMENT_DIRECTORY = 507,
  DLP_RW_SELECT = 508,
  DLP_RW_SERVICE = 509,
  DLP_RW_SESSION_USER = 510,
  DLP_RW_SET = 511,
  DLP_RW_SETENV = 512,
  DLP_RW_SHARED_TEMP_DIRECTORY = 513,
  DLP_RW_SIGN = 514,
  DLP_RW_SIN = 515,
  DLP_RW_SIND = 516,
  DLP_RW_SINH = 517,
  DLP_RW_SKIP = 518,
  DLP_RW_SNAPSHOT = 519,
  DLP_RW_SOME = 520,
  DLP_RW_SQRT = 521,
  DLP_RW_SQLSERVER = 522,
  DLP_RW_STANDALONE = 523,
  DLP_RW_START = 524,
  DLP_RW_STATEMENT = 525,
  DLP_RW_STOP = 526,
  DLP_RW_STATISTICS = 527,
  DLP_RW_SUBSTRING = 528,
  DLP_RW_SUBTYPE = 529,
  DLP_RW_SUM = 530,
  DLP_RW_SYSTEM_USER = 531,
  DLP_RW_TABLE = 532,
  DLP_RW_TABLES = 533,
  DLP_RW_TAN = 534,
  DLP_RW_TAND = 535,
  DLP_RW_TANH = 536,
  DLP_RW_TEMP_DIRECTORY = 537,
  DLP_RW_TEMPORARY = 538,
  DLP_RW_TEXT = 539,
  DLP_RW_THEN = 540,
  DLP_RW_TIMEZONE_HOUR = 541,
  DLP_RW_TIMEZONE_MINUTE = 542,
  DLP_RW_TO = 543,
  DLP_RW_TOP = 544,
  DLP_RW_TRAILING = 545,
  DLP_RW_TRANSLATE = 546,
  DLP_RW_TRIM = 547,
  DLP_RW_TRUE = 548,
  DLP_RW_TRUNC = 549,
  DLP_RW_TYPE = 550,
  DLP_RW_UNINDEXED = 551,
  DLP_RW_UNION = 552,
  DLP_RW_UNIQUE = 553,
  DLP_RW_UNKNOWN = 554,
  DLP_RW_UNPARTITIONED = 555,
  DLP_RW_UPDATE = 556,
  DLP_RW_UPDATEINDEX = 557,
  DLP_RW_UPDATES = 558,
  DLP_RW_UPPER = 559,
  DLP_RW_USAGE = 560,
  DLP_RW_USER = 561,
  DLP_RW_USING = 562,
  DLP_RW_VALUES = 563,
  DLP_RW_VERSION = 564,
  DLP_RW_WHEN = 565,
  DLP_RW_WHERE = 566,
  DLP_RW_WITH = 567,
  DLP_RW_YEAR = 568,
  DLP_BASE = 600,
  DLP_CALC_DATE = 601,
  DLP_COLUMN_LENGTH = 602,
  DLP_COMPARE_DATES = 603,
  DLP_CONTAINS = 604,
  DLP_CONTEXT = 605,
  DLP_CONVERT = 606,
  DLP_CURRENT_ROW = 607,
  DLP_DATA_LENGTH = 608,
  DLP_DISTANCE = 609,
  DLP_DOUBLE_METAPHONE = 610,
  DLP_EXTERNAL = 611,
  DLP_GETENV = 612,
  DLP_HIGHLIGHT_CRITERIA = 613,
  DLP_HIGHLIGHT_KEYWORDS = 614,
  DLP_INTERNAL = 615,
  DLP_LJ = 616,
  DLP_LOOKUP = 617,
  DLP_METAPHONE = 618,
  DLP_QVLID = 619,
  DLP_PARENT_COUNT = 620,
  DLP_PREINTERSECT_COUNT = 621,
  DLP_QUALIFIED = 622,
  DLP_QUALIFYING_COUNT = 623,
  DLP_QUOTE_IDENT = 624,
  DLP_QUOTE_LITERAL = 625,
  DLP_QUOTE_NULLABLE = 626,
  DLP_RANDOM = 627,
  DLP_REGEXP_LIKE = 629,
  DLP_REGEXP_POSITION = 630,
  DLP_REGEXP_REPLACE = 631,
  DLP_REGEXP_SUBSTRING = 632,
  DLP_RETRIEVE_FILE = 633,
  DLP_RJ = 634,
  DLP_ROWID = 636,
  DLP_SEGMENT = 637,
  DLP_SEQUENCE = 638,
  DLP_SCORE = 639,
  DLP_SOUNDEX = 640,
  DLP_STATUS = 641,
  DLP_STRING = 642,
  DLP_STRIP_SQL = 643,
  DLP_UNIQUEKEY = 645,
  DLP_VALUES = 646,
  DLP_XML = 647,
  DLP_RW_BIT = 700,
  DLP_RW_BIT_VARYING = 701,
  DLP_RW_CHARACTER = 702,
  DLP_RW_DATE = 703,
  DLP_RW_DECIMAL = 704,
  DLP_RW_DOUBLE = 705,
  DLP_RW_FLOAT = 706,
  DLP_RW_INTEGER = 707,
  DLP_RW_NUMERIC = 708,
  DLP_RW_REAL = 709,
  DLP_RW_SMALLINT = 710,
  DLP_RW_TIME = 711,
  DLP_RW_TIMESTAMP = 712,
  DLP_RW_VARCHAR = 713,
  DLP_ALL_QUEUES = 750,
  DLP_CROSSJOIN = 751,
  DLP_FULLJOIN = 752,
  DLP_INNERJOIN = 753,
  DLP_ISNOT = 754,
  DLP_ISDISTINCTFROM = 755,
  DLP_ISNOTDISTINCTFROM = 756,
  DLP_LEFTJOIN = 757,
  DLP_NATFULLJOIN = 758,
  DLP_NATINNERJOIN = 759,
  DLP_NATLEFTJOIN = 760,
  DLP_NATRIGHTJOIN = 761,
  DLP_NATURALJOIN = 762,
  DLP_NOTBET = 763,
  DLP_NOTILIKE = 764,
  DLP_NOTIN = 765,
  DLP_NOTLIKE = 766,
  DLP_RIGHTJOIN = 767,
  DLP_TIMEZONE = 768,
  DLP_UNIONJOIN = 769,
  DLP_UNIQFULL = 770,
  DLP_UNIQPART = 771,
  DLP_EQ = 800,
  DLP_NE = 801,
  DLP_LT = 802,
  DLP_LE = 803,
  DLP_GT = 804,
  DLP_GE = 805,
  DLP_CONCAT = 806,
  DLP_COLUMNS = 825,
  DLP_COUNT = 826,
  DLP_IVLSTARTEND = 827,
  DLP_JOIN_TARGET = 828,
  DLP_QUALIFY_SOURCE = 829,
  DLP_RANDOM_SEED = 830,
  DLP_KT_DATATYPE = 831,
  DLP_DATATYPE = 832,
  DLP_CREATE_ELEMENTS = 833,
  DLP_DOMAIN = 834,
  DLP_COLUMN = 835,
  DLP_ELEMENT = 836,
  DLP_OCCURRENCE = 837,
  DLP_INTEGER = 900,
  DLP_BIG_INTEGER = 901,
  DLP_FLOAT = 902,
  DLP_IDENTIFIER = 903,
  DLP_ZUVO_IDENTIFIER = 904,
  DLP_IDSTRING = 905,
  DLP_LITSTRING = 906,
  DLP_BITSTRING = 907,
  DLP_DATESTRING = 908,
  DLP_IVLSTRING = 909,
  DLP_PARAMETER = 910,
  DLP_COMMAND = 911,
  DLP_WITH_OPTIONS = 912,
};

// ---- Values passed between scanner and grammar ----
typedef union dl_yystype {
  long i;        // a code or count
  char* s;       // a token's text, on the parse handle
  dl_node_t* n;  // a subtree
} dl_yystype;
static_assert(sizeof(dl_yystype) == 8, "one 8-byte semantic value");

// Columns count from 1; last_column is one past the token's last character.
typedef struct dl_yyltype {
  int32_t first_column;
  int32_t last_column;
} dl_yyltype;

// ---- The state of one parse ----
// Lives on the stack of dl_parse_sql, zero-filled before the front end sets
// its fields; the scanner reaches it through dlp_yyget_extra.
#define DLP_TOKEN_SIZE 256         // token text, 255 characters and the NUL
#define DLP_DEBUG_BUFFER_SIZE 1024 // parser trace line buffer
#define DLP_MAX_SECRETS 4          // secret token spans kept per parse

typedef struct dlp_sqllex {
  dl_status_t* status;         // the caller's status: where errors are reported
  char token[DLP_TOKEN_SIZE];  // text of the current token (at most 255 characters)
  int handle;                  // the parse handle: every node, slot and text of the tree
  size_t sqllen;               // characters consumed so far
  size_t toklen;               // length of the current token
  int tokcls;                  // class of the current token (chooses the syntax message)
  int sqlverb;                 // code of the statement's first reserved word
  int sql_escape;              // escape character, 0 when escapes are disabled
  int sql_syntax;              // dialect bits: 1 product, 4 Oracle, 8 SQL Server, 16 ODBC
  char* firstlit;              // pending string literal: token text of its first piece
  char* qstring;               // pending string literal: value so far
  int literal;                 // a string literal is pending
  int fakechar;                // the end-of-text fake character was delivered
  int totlitlen;               // pending string literal: length so far
  int cast;                    // open CASTs waiting for AS
  int datatype;                // data-type context (1 defining columns, 2 inside the list)
  int convert;                 // SQL Server CONVERT seen
  char* buffer;                // the statement text that is scanned
  int position;                // read position of the input routine, starts at -1
  int with_flag;               // sum of the token codes of certain keywords seen
  int eof;                     // end of input reached
  dl_node_t* treetop;          // the root, stored by the grammar's start rule
  int yyhandle;                // memory handle of the scanner's own buffers
  int yydebug;                 // 1: trace scanner and parser of this parse
  char debug_buffer[DLP_DEBUG_BUFFER_SIZE];  // parser trace line buffer
  dlp_symtab* sql_symtab;      // reserved-word tables searched by the scanner;
  dlp_symtab* zuvo_symtab;     // null for a dialect that is not enabled
  dlp_symtab* ora_symtab;
  dlp_symtab* ssv_symtab;
  dlp_symtab* odbc_symtab;
  int secret_state;            // scanner's own state of secret marking
  int nsecrets;                // secret tokens recorded (dlp_mark_secret)
  dl_yyltype secrets[DLP_MAX_SECRETS];  // their spans in buffer
} dlp_sqllex;

// Thrown by dlp_yyerror once the status is filled, caught by dl_parse_sql.
// The generated scanner and parser hold no objects with destructors, so
// unwinding through them only abandons their stacks.
struct dlp_parse_error {
  int error;  // the message number placed in the status
};

// ---- Node builders ----
// All take the scanner handle first; none returns a failure: an allocation
// or conversion failure ends the parse through dlp_yyerror. Every node, number
// slot and copied text lies on the record's parse handle.
extern "C" {
dl_node_t* dlp_alloc_node(void* yyscanner, const char* file, int line);
dl_node_t* dlp_inode(void* yyscanner, int op, dl_node_t* left, dl_node_t* right,
                     const char* file, int line);
dl_node_t* dlp_ileaf(void* yyscanner, int type, char* sval, const char* file, int line);
dl_node_t* dlp_ileaf_int(void* yyscanner, long ival, const char* file, int line);
// A DLP_LITSTRING leaf from format, each "%s" replaced by the next node's
// str; a null node ends the replacing. The result holds at most 256 characters.
dl_node_t* dlp_ileaf_sprintf(void* yyscanner, const char* format, const char* file, int line,
                             ...);
char* dlp_istrdup(void* yyscanner, const char* s, const char* file, int line);
// The searched CASE that stands for COALESCE(values); rewrites the list in place.
dl_node_t* dlp_leaf_coalesce(void* yyscanner, dl_node_t* values);
dl_node_t* dlp_negative_number(void* yyscanner, dl_node_t* np);
// Ends the parse with "Syntax error!" when the right-hand chain holds ORDER.
void dlp_disallow_orderby(void* yyscanner, dl_node_t* np);

// ---- Code classes and printers ----
int dl_NodeIsTerminal(int op);
int dl_NodeIsRelOp(int op);
int dl_NodeIsOtherFunc(int op);
// Writes the one-line text of a node into buffer (capacity size, NUL
// included) and returns the length the whole text needs, NUL excluded. When
// that length is size or more the buffer receives an empty text (when size is
// above 0): a line is never cut. buffer may be null when size is 0.
size_t dl_print_sql_node(const dl_node_t* node, char* buffer, size_t size);
// Prints a tree, one node a line; options "TRACE", "WRITE" or "PRINT".
int dl_print_sql_tree(int handle, const char* options, const dl_node_t* node,
                      dl_status_t* status);

// ---- Front end ----
// Parses one statement. *handle 0 asks for a new "BLOCKMGMT" parse handle,
// which is returned in *handle also after a failure; the caller owns it and
// the tree on it. Returns the status's error; *node is the root or null.
int dl_parse_sql(const char* sql, const char* options, dl_status_t* status, int* handle,
                 dl_node_t** node);
// The handles of one parse, for the SQL and criteria front ends: *handle (0
// makes a new "BLOCKMGMT" parse handle, kept there for the caller) and a new
// scratch handle for the scanner in *yyhandle. 0, or DL_NO_MEMORY naming the
// handle that could not be made.
int dlp_open_parse_handles(int* handle, int* yyhandle, dl_status_t* status);
// A scanner that could not be created: DL_NO_MEMORY, context "scanner", the
// errno in info. Returns the error.
int dlp_fail_scanner_init(dl_status_t* status);
// The parser's own settings of one statement.
typedef struct dlp_sql_settings {
  int sql_syntax;  // dialect bits, 0 when SQL_SYNTAX was not given
  int sql_escape;  // escape character, 0 disabled
  int yydebug;     // YYDEBUG was given
} dlp_sql_settings;
// The first half of dl_parse_sql: splits the parser's options (from options
// and the statement's trailing WITH clause) from the others, which become the
// WITH clause of *text (unless KEEP_OPTIONS). *text is a new text on memory
// handle 2 that the caller frees. Returns the status's error.
int dlp_prepare_sql(const char* sql, const char* options, char** text,
                    dlp_sql_settings* settings, dl_status_t* status);
// Position just after the WITH that opens the statement's trailing option
// clause (the earliest of a chain), or null.
char* dl_get_sql_options(const char* statement);
// One backward search over the first length characters.
char* dlp_get_sql_options(const char* statement, size_t length);
// An option string that reproduces the parser settings; 12092 with the size
// needed in info when size is too small.
int dl_format_sql_options(char* options, size_t size, dl_status_t* status, int sql_syntax,
                          int sql_escape);
// Validates a formatter option string: names, groups, abbreviations and the
// values of PAGEWIDTH, INDENT, RESERVEDWORDS, SQL_ESCAPE and SQL_SYNTAX.
int dl_check_sql_options(const char* options, dl_status_t* status);
// Copies in to out for an SQL string literal (quote and escape character
// doubled); 10090 when size is too small; bufflen = output length.
int dl_sql_escape(const char* in, char* out, size_t size, int escape_char, dl_status_t* status);
// Token, statement excerpt and caret line of a parse error into the status
// (msgs 0 to 2, data 0, 1 and 15). Secret tokens show as "****".
void dl_yylloc_status(const char* sql, const char* token, const dl_yyltype* location,
                      dl_status_t* status);
// Traces a location without a line end; stream is not used.
void dl_yylloc_print(FILE* stream, const dl_yyltype* location);
int dlp_version(void);

// ---- The error routine of scanner, grammar and builders ----
// Fills the parse status (message number chosen by the format's first three
// letters and the token class, token excerpt, info = sqlverb) and throws
// dlp_parse_error to dl_parse_sql's trap. Never returns.
[[noreturn]] void dlp_yyerror(const dl_yyltype* location, const void* scanner,
                              const char* format, ...);

// ---- Gathering routines called by the scanner's rules ----
// Each reads further characters with dlp_yyinput, pushes back with
// dlp_yyunput, places its result on the parse handle and advances the
// location's last_column over what it consumed.
int dlp_process_token(void* yyscanner, int tokcls, int token);
int dlp_gather_string(void* yyscanner, int delim);
int dlp_process_odbc_datetime(void* yyscanner);
char* dlp_gather_command(void* yyscanner);
char* dlp_gather_options(void* yyscanner, int start, int with_flag);
char* dlp_gather_settings(void* yyscanner, int start);
int dlp_gather_filespec(void* yyscanner, int start);
char* dlp_gather_format(void* yyscanner, int start);
int dlp_gather_datatype(void* yyscanner, int start, int* type);
int dlp_check_for_interval(void* yyscanner);
int dlp_check_for_column(void* yyscanner, int size, int token);
char* dlp_trim(char* text);

// ---- Provided by the scanner (lex/dlprssql.l) ----
// Next raw character of the statement, 0 at its end; push-back of c (0 steps
// the read position back so the end can be read again).
int dlp_yyinput(void* yyscanner);
void dlp_yyunput(int c, void* yyscanner);
}

// ---- Generated scanner and parser ----
// The scanner is reentrant with bison-bridge and bison-locations, prefix
// dlp_yy and extra-type dlp_sqllex*; the parser is pure with the parameter
// void* yyscanner. These are the entry points the front end, the builders
// and the gathering routines use.
int dlp_yylex_init_extra(dlp_sqllex* record, void** scanner);
int dlp_yylex_destroy(void* scanner);
void dlp_yyset_debug(int flag, void* scanner);
dlp_sqllex* dlp_yyget_extra(void* scanner);
char* dlp_yyget_text(void* scanner);
int dlp_yyget_leng(void* scanner);
dl_yystype* dlp_yyget_lval(void* scanner);
dl_yyltype* dlp_yyget_lloc(void* scanner);
int dlp_yyparse(void* yyscanner);

// ---- Secrets ----
// The scanner marks the token after PASSWORD and after the '/' of AS user/
// password in START and CONNECT as secret; error excerpts and traces show
// a secret as DLP_SECRET_TEXT. More than DLP_MAX_SECRETS spans: the statement
// excerpt is left out of error reports altogether.
#define DLP_SECRET_TEXT "****"
extern "C" {
void dlp_mark_secret(void* yyscanner, const dl_yyltype* location);
// 1 when the span overlaps a secret of the parse.
int dlp_is_secret(const dlp_sqllex* lex, const dl_yyltype* location);
}

// ---- Parse tree queries ----
// Read-only questions about grammar trees: data types of type nodes,
// statement identifiers, list items and the parts of qualified names.
// (Defined in dlprstree.cpp.) None changes a tree; any thread may ask them
// about a tree that no thread is changing.

// Kinds of a qualified name (the part the name ends in) for the name
// routines below; any other kind is an environment name.
enum dlp_name_kind {
  DLP_NAME_ENVIRONMENT = 1,
  DLP_NAME_DATABASE = 2,
  DLP_NAME_TABLE = 5,
  DLP_NAME_COLUMN = 7,
  DLP_NAME_COLUMN_8 = 8,
  DLP_NAME_TABLE_NOSUB = 29,  // a table without subscript
};

extern "C" {
// The system data type and length of a type node (a column definition's
// or a CAST's target). The SQL type words also give their code, precision
// and scale in the ansi outputs (each may be null; they are written as soon
// as the tree has been read, also when the type has no system equivalent).
// Returns the status's error: a negative data error number with the text
// involved in buffer, or DL_NULL_ARGUMENT.
int dl_node_datatype(const dl_node_t* node, unsigned* datatype, unsigned* length,
                     int* ansi_datatype, int* ansi_precision, int* ansi_scale,
                     dl_status_t* status);
// The statement's identifier ("SELECT", "UPDATE WHERE", "CREATE INDEX
// GROUP" ...), "UNKNOWN" for a root that names no statement, null for the
// incomplete ATTACH, DETACH, CREATE and DROP shapes. A constant text.
const char* dl_get_sql_identifier(const dl_node_t* root);
// The items of a list in source order: *array is a new zero-filled array of
// *count node pointers on memory handle 2 (the caller frees it with
// dl_mem_ifree). A null node is the empty list: count 0, array null.
int dl_gather_listitems(dl_node_t* node, dl_node_t*** array, int* count, dl_status_t* status);
// Lengths of the parts of a qualified name of the kind; every given output
// is set (0 for an absent part). The table length includes a subscript and
// its brackets.
void dl_NodeLenNames(const dl_node_t* node, int pType, int* col, int* tbl, int* db, int* env);
// Copies the parts into the buffers (each null or at least as large as the
// length dl_NodeLenNames reports plus 1), plain identifiers upper-cased and
// a table subscript appended as "[S]". *quoted (when not null) is 1 when
// the part the kind names was double-quoted.
void dl_NodeFillName(const dl_node_t* node, int pType, char* col, char* tbl, char* db,
                     char* env, int* quoted);
// The non-empty parts as new strings on handle (memory handle 2 when 0);
// empty parts leave their outputs unwritten. The part the kind names must
// be there: else 4016 (kind 7), 4018 (8), 4012 (5), 4014 (29), 4010 (2) or
// 4009 (1), buffer "dl_NodeLoadNames".
int dl_NodeLoadNames(const dl_node_t* node, int pType, int handle, char** col, char** tbl,
                     char** db, char** env, int* quoted, dl_status_t* status);
// 1 when the node (under a column list or alias) is a query, else 0.
int dlp_subquery(const dl_node_t* node);
// The select list of a query's select part (below TOP, EVERY, RANDOM, SKIP,
// DISTINCT or ALL).
dl_node_t* dlp_get_itemlist_node(dl_node_t* node);
// Removes leading blanks and squeezes runs of blanks to one, in place.
void dlp_strip_spaces(char* text);
}

// ---- SQL formatter ----
// Prints parse trees and statement texts back as SQL in the house layout.
// Every call owns its dlp_fmtsql record; the formatter keeps no shared state
// except the read-only stripping placeholders, so any thread may call it.
// Stripping and $CONTAINS normalisation change the caller's tree: one call
// at a time per tree.

#define DLP_FMT_OPTIONS_MAX 511   // longest format option string
#define DLP_FMT_STRIP_MAX 256     // longest STRIP_SQL value
#define DLP_FMT_EXECUTECMD_MAX 31 // longest EXECUTECMD text
#define DLP_FMT_FIRST_BUFFER 1024 // first size of a formatter-owned buffer
#define DLP_FMT_PREFIX_MAX 600    // the statement's own dialect options put in front

// Destinations of the formatted text.
enum dlp_fmt_output {
  DLP_FMT_TO_BUFFER = 0,
  DLP_FMT_TO_TRACE = 1,
  DLP_FMT_TO_TRACE_HANDLE = 2,
  DLP_FMT_TO_FILE = 3,
  DLP_FMT_TO_FILE_HANDLE = 4,
  DLP_FMT_TO_STDOUT = 5,
  DLP_FMT_TO_STDERR = 6,
};

// STRIP_SQL bits.
enum dlp_fmt_strip {
  DLP_STRIP_CRITERIA = 1,
  DLP_STRIP_SELECT_ITEMS = 2,
  DLP_STRIP_GROUP_BY = 4,
  DLP_STRIP_ORDER_BY = 8,
  DLP_STRIP_ALL = 15,
  DLP_STRIP_IDENTIFY = 16,
  DLP_STRIP_SHORT = 16 + 32,
  DLP_STRIP_MEDIUM = 16 + 64,
};

// One formatting call's record; zero-filled by the entry point.
typedef struct dlp_fmtsql {
  char* buffer;          // the text being built: the caller's buffer or the formatter's own
  int maxsize;           // capacity of buffer
  int used;              // bytes of text in buffer
  int userbuf;           // 1 while buffer is the caller's
  int output;            // dlp_fmt_output
  int error;             // first failure met while building
  int handle;            // trace-file or file handle of outputs 2, 3 and 4
  int format;            // 0 formatted, 1 compressed, 2 unformatted
  int startcol;          // INDENT blanks at the start of every line
  int indent;            // step: 2, or 1 in definition statements
  int tab;               // keyword column width: 12, 30 in definitions, 0 one-line
  int pagewidth;         // PAGEWIDTH - 1; 0 no limit
  char eol_char;         // CONTINUATION character or 0
  char streol_char;      // STRING_CONTINUATION character or 0
  char terminator;       // TERMINATOR character or 0
  char executecmd[DLP_FMT_EXECUTECMD_MAX + 1];
  int sql_escape;        // escape character of the dialect, 0 none
  int sql_syntax;        // dialect bits
  int reserved;          // case of reserved words: 0 upper, 1 lower, 2 proper
  int format_lit;        // quotes do not protect blanks from line breaking
  int truncate;          // TRUNCATE given
  int kt_extension;      // DLP_RW_FROM, DLP_RW_SELECT or DLP_RW_WHERE option, else 0
  int indent_on;         // pad the next text to its column
  int skip_comma;        // the list printer writes no commas
  int newline;           // the list printer starts every item on a new line
  int create_drop;       // the definition layout is in force
  int indent_newline;    // continuation lines get one extra blank
  int column;            // a column definition is printing
  int format_as;         // the next AS query of a table is printed from as_stmt
  int as_size;           // capacity of as_stmt
  char* as_stmt;         // the separately formatted AS query
  int add_comma;         // the list continues after its last item
  int one_line;          // list, condition and operand formatters make no line breaks
  int no_wrap;           // never break at the page width
  int colpos;            // column of the next character on the current line
  int strip_sql;         // dlp_fmt_strip bits
  dl_node_t* treetop;    // root of the tree being formatted
  int keep_passwords;    // KEEP_PASSWORDS: passwords print as written
  size_t failed_bytes;   // size of an allocation that failed
} dlp_fmtsql;

extern "C" {
// Formats a tree; bufsize includes the terminating zero. Returns the
// status's error; on success info = length + 1, msgs[0] the identifier.
int dl_format_sql_tree(dl_node_t* node, const char* options, dl_status_t* status, int bufsize,
                       char* buffer);
// Parses a statement with its own dialect settings and formats it.
int dl_format_sql_statement(const char* statement, const char* options, dl_status_t* status,
                            int bufsize, char* buffer);
// The text of select item item_num (0-based) of a SELECT, unformatted.
int dl_node_select_item(const char* sql, const char* options, dl_status_t* status, int item_num,
                        int buffer_size, char* buffer);
}

// Option reading, the output buffer and delivery.
int dlp_init_fmtsql_options(const char* options, dl_status_t* status, dlp_fmtsql* fmtsql);
int dlp_check_bufsize(dlp_fmtsql* fmtsql, int add);
int dlp_print_buffer(dlp_fmtsql* fmtsql, const char* text, int indent, int delim);
// The same for the token pre + text + post (pre and post may be null),
// which is never broken.
int dlp_print_token(dlp_fmtsql* fmtsql, const char* pre, const char* text, const char* post,
                    int indent, int delim);
int dlp_print_newline(dlp_fmtsql* fmtsql);
int dlp_print_res_word(dlp_fmtsql* fmtsql, const char* word, int indent, int delim);
int dlp_sprintf(dlp_fmtsql* fmtsql, const char* format, ...) __attribute__((format(printf, 2, 3)));
int dlp_output_fmtsql(dlp_fmtsql* fmtsql, dl_status_t* status, char* buffer, int bufsize,
                      const char* routine);

// The same reader with an unchecked length up to DLP_FMT_OPTIONS_MAX +
// DLP_FMT_PREFIX_MAX; open_file false only checks a FILE option.
int dlp_read_fmtsql_options(const char* options, dl_status_t* status, dlp_fmtsql* fmtsql,
                            bool open_file);
// Fills the status from the record's error (10021 with the failed size).
int dlp_fill_fmtsql_error(dlp_fmtsql* fmtsql, dl_status_t* status, const char* routine);
// Frees the formatter's own buffer and AS text; closes a FILE output, a
// close failure reaching the status only when it holds none.
void dlp_release_fmtsql(dlp_fmtsql* fmtsql);
void dlp_close_fmtsql_file(dlp_fmtsql* fmtsql, dl_status_t* status);

// The tree walk.
int dlp_format_tree(dl_node_t* node, dl_status_t* status, int bufsize, char* buffer,
                    dlp_fmtsql* fmtsql);
int dlp_format_node(dlp_fmtsql* fmtsql, dl_node_t* node, int ind, int delim);
dl_node_t** dlp_gather_listitems(dlp_fmtsql* fmtsql, dl_node_t* node, int* count);

// Stripping and identification.
void dlp_strip_sql(dlp_fmtsql* fmtsql, dl_node_t* node);
void dlp_strip_sql_criteria(dl_node_t* node);
void dlp_strip_sql_item(const dl_node_t* node, int* type);
int dlp_format_strip_sql(dlp_fmtsql* fmtsql, dl_node_t* node);
int dlp_create_as_stmt(dlp_fmtsql* fmtsql, dl_node_t* node);

#endif
