// Reserved words of the SQL dialects, their symbol tables and the printing
// of node codes by name and by word.
#include "dlpssym.h"

#include <cstring>
#include <mutex>

#include "dlmem.h"
#include "dlpsytab.h"

namespace {

// ---- The scanner's token numbers are pinned: the word tables below and
// every scanner rule rely on them. The grammar's named tokens run from 258
// in exactly this order.
constexpr int kPinnedTokens[] = {
    LEX_RW_ABS, LEX_RW_ACCESS, LEX_RW_ACQUIRE, LEX_RW_ACTION, LEX_RW_ACOS, LEX_RW_ACOSD,
    LEX_RW_ACOSH, LEX_RW_AFTER, LEX_RW_ALL, LEX_RW_AND, LEX_RW_ANY, LEX_RW_APPLY, LEX_RW_AS,
    LEX_RW_ASIN, LEX_RW_ASIND, LEX_RW_ASINH, LEX_RW_ASK, LEX_RW_ASC, LEX_RW_ASSIGNVALUES,
    LEX_RW_AT, LEX_RW_ATAN, LEX_RW_ATAN2, LEX_RW_ATAN2D, LEX_RW_ATAND, LEX_RW_ATANH, LEX_RW_ATTACH,
    LEX_RW_AUTOFILTER, LEX_RW_AVG, LEX_RW_BEFORE, LEX_RW_BETWEEN, LEX_RW_BIT_LENGTH, LEX_RW_BITMAP,
    LEX_RW_BOTH, LEX_RW_BY, LEX_RW_CASCADE, LEX_RW_CASE, LEX_RW_CASE_INSENSITIVE,
    LEX_RW_CASE_SENSITIVE, LEX_RW_CAST, LEX_RW_CBRT, LEX_RW_CEILING, LEX_RW_CHARACTER_LENGTH,
    LEX_RW_CHECK, LEX_RW_CHAR, LEX_RW_CHR, LEX_RW_CLOSE, LEX_RW_COALESCE, LEX_RW_COLUMN,
    LEX_RW_COMMAND, LEX_RW_COMMIT, LEX_RW_CONCAT, LEX_RW_CONNECT, LEX_RW_CONNECTION,
    LEX_RW_CONNECTIONSTRING, LEX_RW_CONSTRAINT, LEX_RW_CONTROLLER, LEX_RW_CONVERT,
    LEX_RW_CORRESPONDING, LEX_RW_COS, LEX_RW_COSD, LEX_RW_COSH, LEX_RW_COT, LEX_RW_COTD,
    LEX_RW_COUNT, LEX_RW_CREATE, LEX_RW_CROSS, LEX_RW_CURDATE, LEX_RW_CURRENT, LEX_RW_CURRENT_DATE,
    LEX_RW_CURRENT_TIME, LEX_RW_CURRENT_TIMESTAMP, LEX_RW_CURRENT_USER, LEX_RW_CURSOR,
    LEX_RW_CURTIME, LEX_RW_CUSTOM, LEX_RW_DATA, LEX_RW_DATA_CACHING, LEX_RW_DATA_DIRECTORY,
    LEX_RW_DATABASE, LEX_RW_DATABASES, LEX_RW_DAY, LEX_RW_DAYNAME, LEX_RW_DAYOFMONTH,
    LEX_RW_DAYOFWEEK, LEX_RW_DAYOFYEAR, LEX_RW_DBMS, LEX_RW_DDL, LEX_RW_DECODE, LEX_RW_DEFAULT,
    LEX_RW_DEFERRED, LEX_RW_DEFERRABLE, LEX_RW_DEGREES, LEX_RW_DELETE, LEX_RW_DELETES,
    LEX_RW_DELETEINDEX, LEX_RW_DELIMITED, LEX_RW_DESC, LEX_RW_DESCRIBE, LEX_RW_DETACH,
    LEX_RW_DISCARD, LEX_RW_DISCONNECT, LEX_RW_DISTINCT, LEX_RW_DIV, LEX_RW_DML, LEX_RW_DROP,
    LEX_RW_DSN, LEX_RW_DYNAMIC, LEX_RW_ELSE, LEX_RW_END, LEX_RW_ENVIRONMENT, LEX_RW_ERRORING,
    LEX_RW_ESCAPE, LEX_RW_EVERY, LEX_RW_EXCEPT, LEX_RW_EXCLUDED_WORDS, LEX_RW_EXISTS, LEX_RW_EXP,
    LEX_RW_EXPLAIN, LEX_RW_EXPORT, LEX_RW_EXTRACT, LEX_RW_FALSE, LEX_RW_FILE, LEX_RW_FILEDSN,
    LEX_RW_FLATFILE, LEX_RW_FLOOR, LEX_RW_FOR, LEX_RW_FOREIGN, LEX_RW_FORMAT, LEX_RW_FROM,
    LEX_RW_FULL, LEX_RW_FULLTEXT, LEX_RW_GENERIC, LEX_RW_GLOBAL, LEX_RW_GREATEST, LEX_RW_GRID,
    LEX_RW_GROUP, LEX_RW_HAVING, LEX_RW_HELPER, LEX_RW_HOUR, LEX_RW_IF, LEX_RW_IFNULL,
    LEX_RW_ILIKE, LEX_RW_IMMEDIATE, LEX_RW_IN, LEX_RW_INDEX, LEX_RW_INDEX_DIRECTORY,
    LEX_RW_INDEX_MAINTENANCE, LEX_RW_INDEXES, LEX_RW_INDICATOR, LEX_RW_INITIALLY, LEX_RW_INITCAP,
    LEX_RW_INNER, LEX_RW_INSERT, LEX_RW_INSERTS, LEX_RW_INSERTINDEX, LEX_RW_INSTALL,
    LEX_RW_INSTANCE, LEX_RW_INSTR, LEX_RW_INTERSECT, LEX_RW_INTERVAL, LEX_RW_INTO, LEX_RW_IS,
    LEX_RW_ISINFINITE, LEX_RW_ISNAN, LEX_RW_ISNULL, LEX_RW_JDBC, LEX_RW_JOIN, LEX_RW_KEY,
    LEX_RW_KEYWORDING, LEX_RW_LCASE, LEX_RW_LEADING, LEX_RW_LEAST, LEX_RW_LEFT, LEX_RW_LENGTH,
    LEX_RW_LIKE, LEX_RW_LN, LEX_RW_LOAD, LEX_RW_LOCAL, LEX_RW_LOG, LEX_RW_LONGEST, LEX_RW_LOWER,
    LEX_RW_LPAD, LEX_RW_LTRIM, LEX_RW_MATCH, LEX_RW_MAX, LEX_RW_MAX_THREADS, LEX_RW_MDK,
    LEX_RW_MIN, LEX_RW_MINUS, LEX_RW_MINUTE, LEX_RW_MOD, LEX_RW_MONTH, LEX_RW_MONTHNAME,
    LEX_RW_MYSQL, LEX_RW_NAMED, LEX_RW_NATIVE, LEX_RW_NATURAL, LEX_RW_NEW_TIME, LEX_RW_NO,
    LEX_RW_NODE, LEX_RW_NODES, LEX_RW_NONE, LEX_RW_NOT, LEX_RW_NOW, LEX_RW_NULL, LEX_RW_NULLIF,
    LEX_RW_NVL, LEX_RW_KT_FROM, LEX_RW_KT_SELECT, LEX_RW_KT_WHERE, LEX_RW_OCTET_LENGTH,
    LEX_RW_ODBC, LEX_RW_OF, LEX_RW_OFX, LEX_RW_VORQUAL, LEX_RW_VORQUAL_PLUS, LEX_RW_ON,
    LEX_RW_OPEN, LEX_RW_OPTIONS, LEX_RW_OR, LEX_RW_ORACLE, LEX_RW_ORDER, LEX_RW_OST, LEX_RW_OUTER,
    LEX_RW_OVERLAPS, LEX_RW_OVERLAY, LEX_RW_PARTIAL, LEX_RW_PARTITION, LEX_RW_PARTITION_BY,
    LEX_RW_PARTITIONED, LEX_RW_PASSWORD, LEX_RW_PERMANENT, LEX_RW_PHONETIC, LEX_RW_PHYSICAL,
    LEX_RW_PI, LEX_RW_PLACING, LEX_RW_POWERSEARCH, LEX_RW_POOL, LEX_RW_POSITION, LEX_RW_POSTGRESQL,
    LEX_RW_POWER, LEX_RW_PREJOIN, LEX_RW_PRESERVE, LEX_RW_PRIMARY, LEX_RW_PROXIMITY,
    LEX_RW_QUALIFY, LEX_RW_QUARTER, LEX_RW_QUERIES, LEX_RW_VEDUVADOD, LEX_RW_RADIANS, LEX_RW_RAND,
    LEX_RW_RANDOM, LEX_RW_RELEASE, LEX_RW_RECORD_COMPLEX, LEX_RW_RECORD_SPECIFIC,
    LEX_RW_REFERENCES, LEX_RW_REMOTE, LEX_RW_REMOVE, LEX_RW_REPEAT, LEX_RW_REPLACE, LEX_RW_REVERSE,
    LEX_RW_RIGHT, LEX_RW_ROLLUP, LEX_RW_ROLLUPS, LEX_RW_ROUND, LEX_RW_ROWID, LEX_RW_ROWS,
    LEX_RW_RPAD, LEX_RW_RTRIM, LEX_RW_SAMPLE, LEX_RW_SECOND, LEX_RW_SEGMENT,
    LEX_RW_SEGMENT_DIRECTORY, LEX_RW_SELECT, LEX_RW_SERVICE, LEX_RW_SESSION_USER, LEX_RW_SET,
    LEX_RW_SETENV, LEX_RW_SHARED_TEMP_DIRECTORY, LEX_RW_SIGN, LEX_RW_SIN, LEX_RW_SIND, LEX_RW_SINH,
    LEX_RW_SKIP, LEX_RW_SOME, LEX_RW_SNAPSHOT, LEX_RW_SOUNDEX, LEX_RW_SQL_BIGINT, LEX_RW_SQL_BIT,
    LEX_RW_SQL_CHAR, LEX_RW_SQL_DOUBLE, LEX_RW_SQL_FLOAT, LEX_RW_SQL_INTEGER,
    LEX_RW_SQL_LONGVARBINARY, LEX_RW_SQL_LONGVARCHAR, LEX_RW_SQL_SMALLINT, LEX_RW_SQL_DATE,
    LEX_RW_SQL_TIME, LEX_RW_SQL_TIMESTAMP, LEX_RW_SQL_TINYINT, LEX_RW_SQL_VARCHAR,
    LEX_RW_SQL_WCHAR, LEX_RW_SQL_WLONGVARCHAR, LEX_RW_SQL_WVARCHAR, LEX_RW_STANDALONE,
    LEX_RW_START, LEX_RW_STATEMENT, LEX_RW_STATISTICS, LEX_RW_STOP, LEX_RW_SUBSTR,
    LEX_RW_SUBSTRING, LEX_RW_SQLSERVER, LEX_RW_SQRT, LEX_RW_SUBTYPE, LEX_RW_SUM,
    LEX_RW_SYS_EXTRACT_UTC, LEX_RW_SYSDATE, LEX_RW_SYSTIMESTAMP, LEX_RW_SYSTEM_USER, LEX_RW_TABLE,
    LEX_RW_TABLES, LEX_RW_TAN, LEX_RW_TAND, LEX_RW_TANH, LEX_RW_TEMP_DIRECTORY, LEX_RW_TEMPORARY,
    LEX_RW_TEXT, LEX_RW_THEN, LEX_RW_TIMESTAMPADD, LEX_RW_TIMESTAMPDIFF, LEX_RW_TIMEZONE_HOUR,
    LEX_RW_TIMEZONE_MINUTE, LEX_RW_TO, LEX_RW_TO_DATE, LEX_RW_TO_NUMBER, LEX_RW_TOP,
    LEX_RW_TRAILING, LEX_RW_TRANSLATE, LEX_RW_TRIM, LEX_RW_TRUE, LEX_RW_TRUNC, LEX_RW_TYPE,
    LEX_RW_UCASE, LEX_RW_UNINDEXED, LEX_RW_UNION, LEX_RW_UNIQUE, LEX_RW_UNKNOWN,
    LEX_RW_UNPARTITIONED, LEX_RW_UPDATE, LEX_RW_UPDATEINDEX, LEX_RW_UPDATES, LEX_RW_UPPER,
    LEX_RW_USAGE, LEX_RW_USER, LEX_RW_USING, LEX_RW_VALUES, LEX_RW_VERSION, LEX_RW_WHEN,
    LEX_RW_WHERE, LEX_RW_WITH, LEX_RW_YEAR, LEX_BASE, LEX_CALC_DATE, LEX_COMPARE_DATES,
    LEX_COLUMN_LENGTH, LEX_CONTAINS, LEX_CONTEXT, LEX_CONVERT, LEX_CURRENT_ROW, LEX_DATA_LENGTH,
    LEX_DISTANCE, LEX_DOUBLE_METAPHONE, LEX_EXTERNAL, LEX_GETENV, LEX_HIGHLIGHT_CRITERIA,
    LEX_HIGHLIGHT_KEYWORDS, LEX_IF, LEX_IFNULL, LEX_INTERNAL, LEX_LJ, LEX_LOOKUP, LEX_LPAD,
    LEX_METAPHONE, LEX_QVLID, LEX_PARENT_COUNT, LEX_PREINTERSECT_COUNT, LEX_PROPER, LEX_QUALIFIED,
    LEX_QUALIFYING_COUNT, LEX_QUOTE_IDENT, LEX_QUOTE_LITERAL, LEX_QUOTE_NULLABLE, LEX_RANDOM,
    LEX_REGEXP_LIKE, LEX_REGEXP_POSITION, LEX_REGEXP_REPLACE, LEX_REGEXP_SUBSTRING,
    LEX_RETRIEVE_FILE, LEX_RJ, LEX_ROWID, LEX_RPAD, LEX_SCORE, LEX_SEGMENT, LEX_SEQUENCE,
    LEX_SOUNDEX, LEX_STATUS, LEX_STRING, LEX_STRIP_SQL, LEX_TAG, LEX_UNIQUEKEY, LEX_VALUES,
    LEX_XML, LEX_SSROWCOUNT, LEX_RW_BIT, LEX_RW_BIT_VARYING, LEX_RW_CHARACTER, LEX_RW_DATE,
    LEX_RW_DECIMAL, LEX_RW_DOUBLE, LEX_RW_FLOAT, LEX_RW_INTEGER, LEX_RW_NUMERIC, LEX_RW_REAL,
    LEX_RW_SMALLINT, LEX_RW_TIME, LEX_RW_TIMESTAMP, LEX_RW_VARCHAR, LEX_KTDATATYPE,
    LEX_KTDATATYPE_CHAR, LEX_KTDATATYPE_DATE, LEX_KTFORMAT, LEX_NOTILIKE, LEX_NOTLIKE, LEX_NOTIN,
    LEX_UNIONJOIN, LEX_TIMEZONE, LEX_ONNODE, LEX_ONNODES, LEX_ONCOMMIT, LEX_EXPORTTO, LEX_ODBCFN,
    LEX_ODBCOJ, LEX_ODBCFNCHAR, LEX_EQ, LEX_NE, LEX_LT, LEX_LE, LEX_GT, LEX_GE, LEX_CONCAT,
    LEX_UNARY, LEX_INTEGER, LEX_BIG_INTEGER, LEX_INTEGER_STRING, LEX_FLOAT, LEX_IDENTIFIER,
    LEX_ZUVO_IDENTIFIER, LEX_IDSTRING, LEX_LITSTRING, LEX_BITSTRING, LEX_DATESTRING, LEX_IVLSTRING,
    LEX_PARAMETER, LEX_COMMAND, LEX_OPTIONS,
};
constexpr bool pinned_tokens_in_order() {
  for (size_t i = 0; i < sizeof kPinnedTokens / sizeof kPinnedTokens[0]; ++i)
    if (kPinnedTokens[i] != 258 + static_cast<int>(i)) return false;
  return true;
}
static_assert(sizeof kPinnedTokens / sizeof kPinnedTokens[0] == 465, "465 named tokens");
static_assert(pinned_tokens_in_order(), "the grammar's token numbers 258 to 722 have moved");

}  // namespace

// ---- Word tables ----

const dlp_res_word Dlp_sql_res_words[] = {
    {"ABS", LEX_RW_ABS, 257, "DLP_RW_ABS"},
    {"ACOS", LEX_RW_ACOS, 259, "DLP_RW_ACOS"},
    {"ACOSD", LEX_RW_ACOSD, 260, "DLP_RW_ACOSD"},
    {"ACOSH", LEX_RW_ACOSH, 261, "DLP_RW_ACOSH"},
    {"ASIN", LEX_RW_ASIN, 271, "DLP_RW_ASIN"},
    {"ASIND", LEX_RW_ASIND, 272, "DLP_RW_ASIND"},
    {"ASINH", LEX_RW_ASINH, 273, "DLP_RW_ASINH"},
    {"ATAN", LEX_RW_ATAN, 277, "DLP_RW_ATAN"},
    {"ATAN2", LEX_RW_ATAN2, 278, "DLP_RW_ATAN2"},
    {"ATAN2D", LEX_RW_ATAN2D, 279, "DLP_RW_ATAN2D"},
    {"ATAND", LEX_RW_ATAND, 280, "DLP_RW_ATAND"},
    {"ATANH", LEX_RW_ATANH, 281, "DLP_RW_ATANH"},
    {"ACTION", LEX_RW_ACTION, 263, "DLP_RW_ACTION"},
    {"ALL", LEX_RW_ALL, 265, "DLP_RW_ALL"},
    {"AND", LEX_RW_AND, 266, "DLP_RW_AND"},
    {"ANY", LEX_RW_ANY, 267, "DLP_RW_ANY"},
    {"AS", LEX_RW_AS, 269, "DLP_RW_AS"},
    {"ASC", LEX_RW_ASC, 270, "DLP_RW_ASC"},
    {"AT", LEX_RW_AT, 276, "DLP_RW_AT"},
    {"AVG", LEX_RW_AVG, 284, "DLP_RW_AVG"},
    {"BETWEEN", LEX_RW_BETWEEN, 286, "DLP_RW_BETWEEN"},
    {"BIT_LENGTH", LEX_RW_BIT_LENGTH, 287, "DLP_RW_BIT_LENGTH"},
    {"BOTH", LEX_RW_BOTH, 289, "DLP_RW_BOTH"},
    {"BY", LEX_RW_BY, 290, "DLP_RW_BY"},
    {"CASCADE", LEX_RW_CASCADE, 291, "DLP_RW_CASCADE"},
    {"CASE", LEX_RW_CASE, 292, "DLP_RW_CASE"},
    {"CAST", LEX_RW_CAST, 295, "DLP_RW_CAST"},
    {"CBRT", LEX_RW_CBRT, 296, "DLP_RW_CBRT"},
    {"CEIL", LEX_RW_CEILING, 0, nullptr},
    {"CEILING", LEX_RW_CEILING, 297, "DLP_RW_CEILING"},
    {"CHAR_LENGTH", LEX_RW_CHARACTER_LENGTH, 0, nullptr},
    {"CHARACTER_LENGTH", LEX_RW_CHARACTER_LENGTH, 298, "DLP_RW_CHARACTER_LENGTH"},
    {"CHECK", LEX_RW_CHECK, 299, "DLP_RW_CHECK"},
    {"CLOSE", LEX_RW_CLOSE, 301, "DLP_RW_CLOSE"},
    {"COALESCE", LEX_RW_COALESCE, 0, nullptr},
    {"COMMIT", LEX_RW_COMMIT, 304, "DLP_RW_COMMIT"},
    {"CONNECT", LEX_RW_CONNECT, 305, "DLP_RW_CONNECT"},
    {"CONSTRAINT", LEX_RW_CONSTRAINT, 308, "DLP_RW_CONSTRAINT"},
    {"CORRESPONDING", LEX_RW_CORRESPONDING, 311, "DLP_RW_CORRESPONDING"},
    {"COS", LEX_RW_COS, 312, "DLP_RW_COS"},
    {"COSD", LEX_RW_COSD, 313, "DLP_RW_COSD"},
    {"COSH", LEX_RW_COSH, 314, "DLP_RW_COSH"},
    {"COT", LEX_RW_COT, 315, "DLP_RW_COT"},
    {"COTD", LEX_RW_COTD, 316, "DLP_RW_COTD"},
    {"COUNT", LEX_RW_COUNT, 317, "DLP_RW_COUNT"},
    {"CREATE", LEX_RW_CREATE, 318, "DLP_RW_CREATE"},
    {"CROSS", LEX_RW_CROSS, 319, "DLP_RW_CROSS"},
    {"CURRENT", LEX_RW_CURRENT, 320, "DLP_RW_CURRENT"},
    {"CURRENT_DATE", LEX_RW_CURRENT_DATE, 321, "DLP_RW_CURRENT_DATE"},
    {"CURRENT_TIME", LEX_RW_CURRENT_TIME, 322, "DLP_RW_CURRENT_TIME"},
    {"CURRENT_TIMESTAMP", LEX_RW_CURRENT_TIMESTAMP, 323, "DLP_RW_CURRENT_TIMESTAMP"},
    {"CURRENT_USER", LEX_RW_CURRENT_USER, 324, "DLP_RW_CURRENT_USER"},
    {"CURSOR", LEX_RW_CURSOR, 325, "DLP_RW_CURSOR"},
    {"DAY", LEX_RW_DAY, 332, "DLP_RW_DAY"},
    {"DEFAULT", LEX_RW_DEFAULT, 335, "DLP_RW_DEFAULT"},
    {"DEFERRED", LEX_RW_DEFERRED, 336, "DLP_RW_DEFERRED"},
    {"DEFERRABLE", LEX_RW_DEFERRABLE, 337, "DLP_RW_DEFERRABLE"},
    {"DEGREES", LEX_RW_DEGREES, 338, "DLP_RW_DEGREES"},
    {"DELETE", LEX_RW_DELETE, 339, "DLP_RW_DELETE"},
    {"DESC", LEX_RW_DESC, 343, "DLP_RW_DESC"},
    {"DESCRIBE", LEX_RW_DESCRIBE, 344, "DLP_RW_DESCRIBE"},
    {"DISCONNECT", LEX_RW_DISCONNECT, 347, "DLP_RW_DISCONNECT"},
    {"DISTINCT", LEX_RW_DISTINCT, 348, "DLP_RW_DISTINCT"},
    {"DIV", LEX_RW_DIV, 349, "DLP_RW_DIV"},
    {"DROP", LEX_RW_DROP, 351, "DLP_RW_DROP"},
    {"ELSE", LEX_RW_ELSE, 354, "DLP_RW_ELSE"},
    {"END", LEX_RW_END, 355, "DLP_RW_END"},
    {"ESCAPE", LEX_RW_ESCAPE, 358, "DLP_RW_ESCAPE"},
    {"EXCEPT", LEX_RW_EXCEPT, 360, "DLP_RW_EXCEPT"},
    {"EXISTS", LEX_RW_EXISTS, 362, "DLP_RW_EXISTS"},
    {"EXP", LEX_RW_EXP, 363, "DLP_RW_EXP"},
    {"EXTRACT", LEX_RW_EXTRACT, 366, "DLP_RW_EXTRACT"},
    {"FALSE", LEX_RW_FALSE, 367, "DLP_RW_FALSE"},
    {"FLOOR", LEX_RW_FLOOR, 371, "DLP_RW_FLOOR"},
    {"FOR", LEX_RW_FOR, 372, "DLP_RW_FOR"},
    {"FOREIGN", LEX_RW_FOREIGN, 373, "DLP_RW_FOREIGN"},
    {"FROM", LEX_RW_FROM, 375, "DLP_RW_FROM"},
    {"FULL", LEX_RW_FULL, 376, "DLP_RW_FULL"},
    {"GLOBAL", LEX_RW_GLOBAL, 379, "DLP_RW_GLOBAL"},
    {"GREATEST", LEX_RW_GREATEST, 380, "DLP_RW_GREATEST"},
    {"GROUP", LEX_RW_GROUP, 382, "DLP_RW_GROUP"},
    {"HAVING", LEX_RW_HAVING, 383, "DLP_RW_HAVING"},
    {"HOUR", LEX_RW_HOUR, 385, "DLP_RW_HOUR"},
    {"IFNULL", LEX_RW_IFNULL, 387, "DLP_RW_IFNULL"},
    {"ILIKE", LEX_RW_ILIKE, 388, "DLP_RW_ILIKE"},
    {"IMMEDIATE", LEX_RW_IMMEDIATE, 389, "DLP_RW_IMMEDIATE"},
    {"IN", LEX_RW_IN, 390, "DLP_RW_IN"},
    {"INDICATOR", LEX_RW_INDICATOR, 396, "DLP_RW_INDICATOR"},
    {"INITIALLY", LEX_RW_INITIALLY, 395, "DLP_RW_INITIALLY"},
    {"INITCAP", LEX_RW_INITCAP, 397, "DLP_RW_INITCAP"},
    {"INNER", LEX_RW_INNER, 398, "DLP_RW_INNER"},
    {"INSERT", LEX_RW_INSERT, 399, "DLP_RW_INSERT"},
    {"INTERSECT", LEX_RW_INTERSECT, 405, "DLP_RW_INTERSECT"},
    {"INTERVAL", LEX_RW_INTERVAL, 406, "DLP_RW_INTERVAL"},
    {"INTO", LEX_RW_INTO, 407, "DLP_RW_INTO"},
    {"IS", LEX_RW_IS, 408, "DLP_RW_IS"},
    {"ISINFINITE", LEX_RW_ISINFINITE, 409, "DLP_RW_ISINFINITE"},
    {"ISNAN", LEX_RW_ISNAN, 410, "DLP_RW_ISNAN"},
    {"ISNULL", LEX_RW_ISNULL, 0, nullptr},
    {"JOIN", LEX_RW_JOIN, 412, "DLP_RW_JOIN"},
    {"KEY", LEX_RW_KEY, 413, "DLP_RW_KEY"},
    {"LEADING", LEX_RW_LEADING, 415, "DLP_RW_LEADING"},
    {"LEAST", LEX_RW_LEAST, 416, "DLP_RW_LEAST"},
    {"LEFT", LEX_RW_LEFT, 417, "DLP_RW_LEFT"},
    {"LENGTH", LEX_RW_LENGTH, 0, nullptr},
    {"LIKE", LEX_RW_LIKE, 418, "DLP_RW_LIKE"},
    {"LN", LEX_RW_LN, 419, "DLP_RW_LN"},
    {"LOCAL", LEX_RW_LOCAL, 421, "DLP_RW_LOCAL"},
    {"LOG", LEX_RW_LOG, 422, "DLP_RW_LOG"},
    {"LOWER", LEX_RW_LOWER, 424, "DLP_RW_LOWER"},
    {"LPAD", LEX_RW_LPAD, 425, "DLP_RW_LPAD"},
    {"LTRIM", LEX_RW_LTRIM, 0, nullptr},
    {"MATCH", LEX_RW_MATCH, 426, "DLP_RW_MATCH"},
    {"MAX", LEX_RW_MAX, 427, "DLP_RW_MAX"},
    {"MIN", LEX_RW_MIN, 430, "DLP_RW_MIN"},
    {"MINUTE", LEX_RW_MINUTE, 431, "DLP_RW_MINUTE"},
    {"MOD", LEX_RW_MOD, 432, "DLP_RW_MOD"},
    {"MONTH", LEX_RW_MONTH, 433, "DLP_RW_MONTH"},
    {"NATURAL", LEX_RW_NATURAL, 437, "DLP_RW_NATURAL"},
    {"NO", LEX_RW_NO, 438, "DLP_RW_NO"},
    {"NOT", LEX_RW_NOT, 442, "DLP_RW_NOT"},
    {"NULL", LEX_RW_NULL, 443, "DLP_RW_NULL"},
    {"NULLIF", LEX_RW_NULLIF, 444, "DLP_RW_NULLIF"},
    {"OCTET_LENGTH", LEX_RW_OCTET_LENGTH, 449, "DLP_RW_OCTET_LENGTH"},
    {"OF", LEX_RW_OF, 451, "DLP_RW_OF"},
    {"ON", LEX_RW_ON, 454, "DLP_RW_ON"},
    {"OPEN", LEX_RW_OPEN, 455, "DLP_RW_OPEN"},
    {"OR", LEX_RW_OR, 457, "DLP_RW_OR"},
    {"ORDER", LEX_RW_ORDER, 459, "DLP_RW_ORDER"},
    {"OUTER", LEX_RW_OUTER, 461, "DLP_RW_OUTER"},
    {"OVERLAPS", LEX_RW_OVERLAPS, 462, "DLP_RW_OVERLAPS"},
    {"OVERLAY", LEX_RW_OVERLAY, 463, "DLP_RW_OVERLAY"},
    {"PARTIAL", LEX_RW_PARTIAL, 464, "DLP_RW_PARTIAL"},
    {"PI", LEX_RW_PI, 472, "DLP_RW_PI"},
    {"PLACING", LEX_RW_PLACING, 473, "DLP_RW_PLACING"},
    {"POSITION", LEX_RW_POSITION, 475, "DLP_RW_POSITION"},
    {"POW", LEX_RW_POWER, 0, nullptr},
    {"POWER", LEX_RW_POWER, 477, "DLP_RW_POWER"},
    {"PRESERVE", LEX_RW_PRESERVE, 480, "DLP_RW_PRESERVE"},
    {"PRIMARY", LEX_RW_PRIMARY, 481, "DLP_RW_PRIMARY"},
    {"RADIANS", LEX_RW_RADIANS, 486, "DLP_RW_RADIANS"},
    {"REFERENCES", LEX_RW_REFERENCES, 491, "DLP_RW_REFERENCES"},
    {"REPEAT", LEX_RW_REPEAT, 494, "DLP_RW_REPEAT"},
    {"REVERSE", LEX_RW_REVERSE, 496, "DLP_RW_REVERSE"},
    {"RIGHT", LEX_RW_RIGHT, 497, "DLP_RW_RIGHT"},
    {"RPAD", LEX_RW_RPAD, 503, "DLP_RW_RPAD"},
    {"RTRIM", LEX_RW_RTRIM, 0, nullptr},
    {"ROWS", LEX_RW_ROWS, 502, "DLP_RW_ROWS"},
    {"SECOND", LEX_RW_SECOND, 505, "DLP_RW_SECOND"},
    {"SELECT", LEX_RW_SELECT, 508, "DLP_RW_SELECT"},
    {"SESSION_USER", LEX_RW_SESSION_USER, 510, "DLP_RW_SESSION_USER"},
    {"SET", LEX_RW_SET, 511, "DLP_RW_SET"},
    {"SIGN", LEX_RW_SIGN, 514, "DLP_RW_SIGN"},
    {"SIN", LEX_RW_SIN, 515, "DLP_RW_SIN"},
    {"SIND", LEX_RW_SIND, 516, "DLP_RW_SIND"},
    {"SINH", LEX_RW_SINH, 517, "DLP_RW_SINH"},
    {"SOME", LEX_RW_SOME, 520, "DLP_RW_SOME"},
    {"SQRT", LEX_RW_SQRT, 521, "DLP_RW_SQRT"},
    {"SUBSTRING", LEX_RW_SUBSTRING, 528, "DLP_RW_SUBSTRING"},
    {"SUM", LEX_RW_SUM, 530, "DLP_RW_SUM"},
    {"SYSTEM_USER", LEX_RW_SYSTEM_USER, 531, "DLP_RW_SYSTEM_USER"},
    {"TABLE", LEX_RW_TABLE, 532, "DLP_RW_TABLE"},
    {"TABLES", LEX_RW_TABLES, 533, "DLP_RW_TABLES"},
    {"TAN", LEX_RW_TAN, 534, "DLP_RW_TAN"},
    {"TAND", LEX_RW_TAND, 535, "DLP_RW_TAND"},
    {"TANH", LEX_RW_TANH, 536, "DLP_RW_TANH"},
    {"TEMPORARY", LEX_RW_TEMPORARY, 538, "DLP_RW_TEMPORARY"},
    {"THEN", LEX_RW_THEN, 540, "DLP_RW_THEN"},
    {"TIMEZONE_HOUR", LEX_RW_TIMEZONE_HOUR, 541, "DLP_RW_TIMEZONE_HOUR"},
    {"TIMEZONE_MINUTE", LEX_RW_TIMEZONE_MINUTE, 542, "DLP_RW_TIMEZONE_MINUTE"},
    {"TO", LEX_RW_TO, 543, "DLP_RW_TO"},
    {"TRAILING", LEX_RW_TRAILING, 545, "DLP_RW_TRAILING"},
    {"TRANSLATE", LEX_RW_TRANSLATE, 546, "DLP_RW_TRANSLATE"},
    {"TRIM", LEX_RW_TRIM, 547, "DLP_RW_TRIM"},
    {"TRUE", LEX_RW_TRUE, 548, "DLP_RW_TRUE"},
    {"UNION", LEX_RW_UNION, 552, "DLP_RW_UNION"},
    {"UNIQUE", LEX_RW_UNIQUE, 553, "DLP_RW_UNIQUE"},
    {"UNKNOWN", LEX_RW_UNKNOWN, 554, "DLP_RW_UNKNOWN"},
    {"UPDATE", LEX_RW_UPDATE, 556, "DLP_RW_UPDATE"},
    {"UPPER", LEX_RW_UPPER, 559, "DLP_RW_UPPER"},
    {"USER", LEX_RW_USER, 561, "DLP_RW_USER"},
    {"USING", LEX_RW_USING, 562, "DLP_RW_USING"},
    {"VALUES", LEX_RW_VALUES, 563, "DLP_RW_VALUES"},
    {"WHEN", LEX_RW_WHEN, 565, "DLP_RW_WHEN"},
    {"WHERE", LEX_RW_WHERE, 566, "DLP_RW_WHERE"},
    {"WITH", LEX_RW_WITH, 567, "DLP_RW_WITH"},
    {"YEAR", LEX_RW_YEAR, 568, "DLP_RW_YEAR"},
    {nullptr, -1, -1, nullptr},
};
const dlp_res_word Dlp_zuvo_res_words[] = {
    {"ACCESS", LEX_RW_ACCESS, 258, "DLP_RW_ACCESS"},
    {"ACQUIRE", LEX_RW_ACQUIRE, 262, "DLP_RW_ACQUIRE"},
    {"AFTER", LEX_RW_AFTER, 264, "DLP_RW_AFTER"},
    {"APPLY", LEX_RW_APPLY, 268, "DLP_RW_APPLY"},
    {"ASK", LEX_RW_ASK, 274, "DLP_RW_ASK"},
    {"ASSIGNVALUES", LEX_RW_ASSIGNVALUES, 275, "DLP_RW_ASSIGNVALUES"},
    {"ATTACH", LEX_RW_ATTACH, 282, "DLP_RW_ATTACH"},
    {"AUTOFILTER", LEX_RW_AUTOFILTER, 283, "DLP_RW_AUTOFILTER"},
    {"BEFORE", LEX_RW_BEFORE, 285, "DLP_RW_BEFORE"},
    {"BITMAP", LEX_RW_BITMAP, 288, "DLP_RW_BITMAP"},
    {"CASE_INSENSITIVE", LEX_RW_CASE_INSENSITIVE, 293, "DLP_RW_CASE_INSENSITIVE"},
    {"CASE_SENSITIVE", LEX_RW_CASE_SENSITIVE, 294, "DLP_RW_CASE_SENSITIVE"},
    {"CHAR", LEX_RW_CHAR, 0, nullptr},
    {"CHR", LEX_RW_CHR, 300, "DLP_RW_CHR"},
    {"COLUMN", LEX_RW_COLUMN, 302, "DLP_RW_COLUMN"},
    {"COMMAND", LEX_RW_COMMAND, 303, "DLP_RW_COMMAND"},
    {"CONNECTION", LEX_RW_CONNECTION, 306, "DLP_RW_CONNECTION"},
    {"CONNECTIONSTRING", LEX_RW_CONNECTIONSTRING, 307, "DLP_RW_CONNECTIONSTRING"},
    {"CONTROLLER", LEX_RW_CONTROLLER, 309, "DLP_RW_CONTROLLER"},
    {"CONVERT", LEX_RW_CONVERT, 310, "DLP_RW_CONVERT"},
    {"CUSTOM", LEX_RW_CUSTOM, 326, "DLP_RW_CUSTOM"},
    {"DATA", LEX_RW_DATA, 327, "DLP_RW_DATA"},
    {"DATA_CACHING", LEX_RW_DATA_CACHING, 328, "DLP_RW_DATA_CACHING"},
    {"DATA_DIRECTORY", LEX_RW_DATA_DIRECTORY, 329, "DLP_RW_DATA_DIRECTORY"},
    {"DATABASE", LEX_RW_DATABASE, 330, "DLP_RW_DATABASE"},
    {"DATABASES", LEX_RW_DATABASES, 331, "DLP_RW_DATABASES"},
    {"DBMS", LEX_RW_DBMS, 333, "DLP_RW_DBMS"},
    {"DDL", LEX_RW_DDL, 334, "DLP_RW_DDL"},
    {"DELETEINDEX", LEX_RW_DELETEINDEX, 340, "DLP_RW_DELETEINDEX"},
    {"DELETES", LEX_RW_DELETES, 341, "DLP_RW_DELETES"},
    {"DELIMITED", LEX_RW_DELIMITED, 342, "DLP_RW_DELIMITED"},
    {"DETACH", LEX_RW_DETACH, 345, "DLP_RW_DETACH"},
    {"DISCARD", LEX_RW_DISCARD, 346, "DLP_RW_DISCARD"},
    {"DML", LEX_RW_DML, 350, "DLP_RW_DML"},
    {"DSN", LEX_RW_DSN, 352, "DLP_RW_DSN"},
    {"DYNAMIC", LEX_RW_DYNAMIC, 353, "DLP_RW_DYNAMIC"},
    {"ENVIRONMENT", LEX_RW_ENVIRONMENT, 356, "DLP_RW_ENVIRONMENT"},
    {"ERRORING", LEX_RW_ERRORING, 357, "DLP_RW_ERRORING"},
    {"EVERY", LEX_RW_EVERY, 359, "DLP_RW_EVERY"},
    {"EXCLUDED_WORDS", LEX_RW_EXCLUDED_WORDS, 361, "DLP_RW_EXCLUDED_WORDS"},
    {"EXPLAIN", LEX_RW_EXPLAIN, 364, "DLP_RW_EXPLAIN"},
    {"EXPORT", LEX_RW_EXPORT, 365, "DLP_RW_EXPORT"},
    {"FILE", LEX_RW_FILE, 368, "DLP_RW_FILE"},
    {"FILEDSN", LEX_RW_FILEDSN, 369, "DLP_RW_FILEDSN"},
    {"FLATFILE", LEX_RW_FLATFILE, 370, "DLP_RW_FLATFILE"},
    {"FORMAT", LEX_RW_FORMAT, 374, "DLP_RW_FORMAT"},
    {"FULLTEXT", LEX_RW_FULLTEXT, 377, "DLP_RW_FULLTEXT"},
    {"GRID", LEX_RW_GRID, 381, "DLP_RW_GRID"},
    {"GENERIC", LEX_RW_GENERIC, 378, "DLP_RW_GENERIC"},
    {"HELPER", LEX_RW_HELPER, 384, "DLP_RW_HELPER"},
    {"IF", LEX_RW_IF, 386, "DLP_RW_IF"},
    {"INDEX", LEX_RW_INDEX, 391, "DLP_RW_INDEX"},
    {"INDEX_DIRECTORY", LEX_RW_INDEX_DIRECTORY, 392, "DLP_RW_INDEX_DIRECTORY"},
    {"INDEX_MAINTENANCE", LEX_RW_INDEX_MAINTENANCE, 393, "DLP_RW_INDEX_MAINTENANCE"},
    {"INDEXES", LEX_RW_INDEXES, 394, "DLP_RW_INDEXES"},
    {"INSERTINDEX", LEX_RW_INSERTINDEX, 400, "DLP_RW_INSERTINDEX"},
    {"INSERTS", LEX_RW_INSERTS, 401, "DLP_RW_INSERTS"},
    {"INSTALL", LEX_RW_INSTALL, 402, "DLP_RW_INSTALL"},
    {"INSTANCE", LEX_RW_INSTANCE, 403, "DLP_RW_INSTANCE"},
    {"JDBC", LEX_RW_JDBC, 411, "DLP_RW_JDBC"},
    {"KEYWORDING", LEX_RW_KEYWORDING, 414, "DLP_RW_KEYWORDING"},
    {"LOAD", LEX_RW_LOAD, 420, "DLP_RW_LOAD"},
    {"LONGEST", LEX_RW_LONGEST, 423, "DLP_RW_LONGEST"},
    {"MAX_THREADS", LEX_RW_MAX_THREADS, 428, "DLP_RW_MAX_THREADS"},
    {"MDK", LEX_RW_MDK, 429, "DLP_RW_MDK"},
    {"MYSQL", LEX_RW_MYSQL, 434, "DLP_RW_MYSQL"},
    {"NAMED", LEX_RW_NAMED, 435, "DLP_RW_NAMED"},
    {"NATIVE", LEX_RW_NATIVE, 436, "DLP_RW_NATIVE"},
    {"NODE", LEX_RW_NODE, 439, "DLP_RW_NODE"},
    {"NODES", LEX_RW_NODES, 440, "DLP_RW_NODES"},
    {"NONE", LEX_RW_NONE, 441, "DLP_RW_NONE"},
    {"KT_FROM", LEX_RW_KT_FROM, 446, "DLP_RW_KT_FROM"},
    {"KT_SELECT", LEX_RW_KT_SELECT, 447, "DLP_RW_KT_SELECT"},
    {"KT_WHERE", LEX_RW_KT_WHERE, 448, "DLP_RW_KT_WHERE"},
    {"ODBC", LEX_RW_ODBC, 450, "DLP_RW_ODBC"},
    {"OFX", LEX_RW_OFX, 452, "DLP_RW_OFX"},
    {"VORQUAL", LEX_RW_VORQUAL, 453, "DLP_RW_VORQUAL"},
    {"VORQUAL_PLUS", LEX_RW_VORQUAL_PLUS, 0, nullptr},
    {"OPTIONS", LEX_RW_OPTIONS, 456, "DLP_RW_OPTIONS"},
    {"ORACLE", LEX_RW_ORACLE, 458, "DLP_RW_ORACLE"},
    {"OST", LEX_RW_OST, 460, "DLP_RW_OST"},
    {"PARTITION", LEX_RW_PARTITION, 465, "DLP_RW_PARTITION"},
    {"PARTITION_BY", LEX_RW_PARTITION_BY, 466, "DLP_RW_PARTITION_BY"},
    {"PARTITIONED", LEX_RW_PARTITIONED, 467, "DLP_RW_PARTITIONED"},
    {"PASSWORD", LEX_RW_PASSWORD, 468, "DLP_RW_PASSWORD"},
    {"PERMANENT", LEX_RW_PERMANENT, 469, "DLP_RW_PERMANENT"},
    {"PHONETIC", LEX_RW_PHONETIC, 470, "DLP_RW_PHONETIC"},
    {"PHYSICAL", LEX_RW_PHYSICAL, 471, "DLP_RW_PHYSICAL"},
    {"POOL", LEX_RW_POOL, 474, "DLP_RW_POOL"},
    {"POSTGRESQL", LEX_RW_POSTGRESQL, 476, "DLP_RW_POSTGRESQL"},
    {"POWERSEARCH", LEX_RW_POWERSEARCH, 478, "DLP_RW_POWERSEARCH"},
    {"PREJOIN", LEX_RW_PREJOIN, 479, "DLP_RW_PREJOIN"},
    {"PROXIMITY", LEX_RW_PROXIMITY, 482, "DLP_RW_PROXIMITY"},
    {"QUALIFY", LEX_RW_QUALIFY, 483, "DLP_RW_QUALIFY"},
    {"QUERIES", LEX_RW_QUERIES, 484, "DLP_RW_QUERIES"},
    {"VEDUVADOD", LEX_RW_VEDUVADOD, 485, "DLP_RW_VEDUVADOD"},
    {"RANDOM", LEX_RW_RANDOM, 487, "DLP_RW_RANDOM"},
    {"RELEASE", LEX_RW_RELEASE, 488, "DLP_RW_RELEASE"},
    {"RECORD_COMPLEX", LEX_RW_RECORD_COMPLEX, 489, "DLP_RW_RECORD_COMPLEX"},
    {"RECORD_SPECIFIC", LEX_RW_RECORD_SPECIFIC, 490, "DLP_RW_RECORD_SPECIFIC"},
    {"REMOTE", LEX_RW_REMOTE, 492, "DLP_RW_REMOTE"},
    {"REMOVE", LEX_RW_REMOVE, 493, "DLP_RW_REMOVE"},
    {"REPLACE", LEX_RW_REPLACE, 495, "DLP_RW_REPLACE"},
    {"ROLLUP", LEX_RW_ROLLUP, 498, "DLP_RW_ROLLUP"},
    {"ROLLUPS", LEX_RW_ROLLUPS, 499, "DLP_RW_ROLLUPS"},
    {"ROUND", LEX_RW_ROUND, 500, "DLP_RW_ROUND"},
    {"ROWID", LEX_RW_ROWID, 501, "DLP_RW_ROWID"},
    {"SAMPLE", LEX_RW_SAMPLE, 504, "DLP_RW_SAMPLE"},
    {"SEGMENT", LEX_RW_SEGMENT, 506, "DLP_RW_SEGMENT"},
    {"SEGMENT_DIRECTORY", LEX_RW_SEGMENT_DIRECTORY, 507, "DLP_RW_SEGMENT_DIRECTORY"},
    {"SERVICE", LEX_RW_SERVICE, 509, "DLP_RW_SERVICE"},
    {"SETENV", LEX_RW_SETENV, 512, "DLP_RW_SETENV"},
    {"SHARED_TEMP_DIRECTORY", LEX_RW_SHARED_TEMP_DIRECTORY, 513, "DLP_RW_SHARED_TEMP_DIRECTORY"},
    {"SKIP", LEX_RW_SKIP, 518, "DLP_RW_SKIP"},
    {"SNAPSHOT", LEX_RW_SNAPSHOT, 519, "DLP_RW_SNAPSHOT"},
    {"SQLSERVER", LEX_RW_SQLSERVER, 522, "DLP_RW_SQLSERVER"},
    {"STANDALONE", LEX_RW_STANDALONE, 523, "DLP_RW_STANDALONE"},
    {"START", LEX_RW_START, 524, "DLP_RW_START"},
    {"STATEMENT", LEX_RW_STATEMENT, 525, "DLP_RW_STATEMENT"},
    {"STATISTICS", LEX_RW_STATISTICS, 527, "DLP_RW_STATISTICS"},
    {"STOP", LEX_RW_STOP, 526, "DLP_RW_STOP"},
    {"SUBTYPE", LEX_RW_SUBTYPE, 529, "DLP_RW_SUBTYPE"},
    {"TEMP_DIRECTORY", LEX_RW_TEMP_DIRECTORY, 537, "DLP_RW_TEMP_DIRECTORY"},
    {"TEXT", LEX_RW_TEXT, 539, "DLP_RW_TEXT"},
    {"TOP", LEX_RW_TOP, 544, "DLP_RW_TOP"},
    {"TRUNC", LEX_RW_TRUNC, 549, "DLP_RW_TRUNC"},
    {"TYPE", LEX_RW_TYPE, 550, "DLP_RW_TYPE"},
    {"UNINDEXED", LEX_RW_UNINDEXED, 551, "DLP_RW_UNINDEXED"},
    {"UNPARTITIONED", LEX_RW_UNPARTITIONED, 555, "DLP_RW_UNPARTITIONED"},
    {"UPDATEINDEX", LEX_RW_UPDATEINDEX, 557, "DLP_RW_UPDATEINDEX"},
    {"UPDATES", LEX_RW_UPDATES, 558, "DLP_RW_UPDATES"},
    {"USAGE", LEX_RW_USAGE, 560, "DLP_RW_USAGE"},
    {"VERSION", LEX_RW_VERSION, 564, "DLP_RW_VERSION"},
    {"$BASE", LEX_BASE, 600, "DLP_BASE"},
    {"$CALC_DATE", LEX_CALC_DATE, 601, "DLP_CALC_DATE"},
    {"$COL_LEN", LEX_COLUMN_LENGTH, 0, nullptr},
    {"$COLUMN_LENGTH", LEX_COLUMN_LENGTH, 602, "DLP_COLUMN_LENGTH"},
    {"$COMPARE_DATES", LEX_COMPARE_DATES, 603, "DLP_COMPARE_DATES"},
    {"$CONTAINS", LEX_CONTAINS, 604, "DLP_CONTAINS"},
    {"$CONTEXT", LEX_CONTEXT, 605, "DLP_CONTEXT"},
    {"$CONVERT", LEX_CONVERT, 606, "DLP_CONVERT"},
    {"$CURRENT_ROW", LEX_CURRENT_ROW, 607, "DLP_CURRENT_ROW"},
    {"$DATA_LENGTH", LEX_DATA_LENGTH, 608, "DLP_DATA_LENGTH"},
    {"$DISTANCE", LEX_DISTANCE, 609, "DLP_DISTANCE"},
    {"$DOUBLE_METAPHONE", LEX_DOUBLE_METAPHONE, 610, "DLP_DOUBLE_METAPHONE"},
    {"$EXTERNAL", LEX_EXTERNAL, 611, "DLP_EXTERNAL"},
    {"$GETENV", LEX_GETENV, 612, "DLP_GETENV"},
    {"$HIGHLIGHT_CRITERIA", LEX_HIGHLIGHT_CRITERIA, 613, "DLP_HIGHLIGHT_CRITERIA"},
    {"$HIGHLIGHT_KEYWORDS", LEX_HIGHLIGHT_KEYWORDS, 614, "DLP_HIGHLIGHT_KEYWORDS"},
    {"$IF", LEX_IF, 0, nullptr},
    {"$IFNULL", LEX_IFNULL, 0, nullptr},
    {"$INTERNAL", LEX_INTERNAL, 615, "DLP_INTERNAL"},
    {"$LJ", LEX_LJ, 616, "DLP_LJ"},
    {"$LOOKUP", LEX_LOOKUP, 617, "DLP_LOOKUP"},
    {"$LPAD", LEX_LPAD, 0, nullptr},
    {"$METAPHONE", LEX_METAPHONE, 618, "DLP_METAPHONE"},
    {"$QVLID", LEX_QVLID, 619, "DLP_QVLID"},
    {"$PARENT_COUNT", LEX_PARENT_COUNT, 620, "DLP_PARENT_COUNT"},
    {"$PREINTERSECT_COUNT", LEX_PREINTERSECT_COUNT, 621, "DLP_PREINTERSECT_COUNT"},
    {"$PROPER", LEX_PROPER, 0, nullptr},
    {"$QUALIFIED", LEX_QUALIFIED, 622, "DLP_QUALIFIED"},
    {"$QUALIFYING_COUNT", LEX_QUALIFYING_COUNT, 623, "DLP_QUALIFYING_COUNT"},
    {"$QUOTE_IDENT", LEX_QUOTE_IDENT, 624, "DLP_QUOTE_IDENT"},
    {"$QUOTE_LITERAL", LEX_QUOTE_LITERAL, 625, "DLP_QUOTE_LITERAL"},
    {"$QUOTE_NULLABLE", LEX_QUOTE_NULLABLE, 626, "DLP_QUOTE_NULLABLE"},
    {"$RANDOM", LEX_RANDOM, 627, "DLP_RANDOM"},
    {"$REGEXP_LIKE", LEX_REGEXP_LIKE, 629, "DLP_REGEXP_LIKE"},
    {"$REGEXP_POSITION", LEX_REGEXP_POSITION, 630, "DLP_REGEXP_POSITION"},
    {"$REGEXP_REPLACE", LEX_REGEXP_REPLACE, 631, "DLP_REGEXP_REPLACE"},
    {"$REGEXP_SUBSTRING", LEX_REGEXP_SUBSTRING, 632, "DLP_REGEXP_SUBSTRING"},
    {"$RETRIEVE_FILE", LEX_RETRIEVE_FILE, 633, "DLP_RETRIEVE_FILE"},
    {"$RJ", LEX_RJ, 634, "DLP_RJ"},
    {"$ROWID", LEX_ROWID, 636, "DLP_ROWID"},
    {"$RPAD", LEX_RPAD, 0, nullptr},
    {"$SCORE", LEX_SCORE, 639, "DLP_SCORE"},
    {"$SEGMENT", LEX_SEGMENT, 637, "DLP_SEGMENT"},
    {"$SEQUENCE", LEX_SEQUENCE, 638, "DLP_SEQUENCE"},
    {"$SOUNDEX", LEX_SOUNDEX, 640, "DLP_SOUNDEX"},
    {"$STATUS", LEX_STATUS, 641, "DLP_STATUS"},
    {"$STRING", LEX_STRING, 642, "DLP_STRING"},
    {"$STRIP_SQL", LEX_STRIP_SQL, 643, "DLP_STRIP_SQL"},
    {"$UNIQUEKEY", LEX_UNIQUEKEY, 645, "DLP_UNIQUEKEY"},
    {"$VALUES", LEX_VALUES, 646, "DLP_VALUES"},
    {"$XML", LEX_XML, 647, "DLP_XML"},
    {nullptr, -1, -1, nullptr},
};
const dlp_res_word Dlp_ora_res_words[] = {
    {"DECODE", LEX_RW_DECODE, 0, nullptr},
    {"INSTR", LEX_RW_INSTR, 404, "DLP_RW_INSTR"},
    {"MINUS", LEX_RW_MINUS, 0, nullptr},
    {"NEW_TIME", LEX_RW_NEW_TIME, 0, nullptr},
    {"NVL", LEX_RW_NVL, 0, nullptr},
    {"SUBSTR", LEX_RW_SUBSTR, 0, nullptr},
    {"SYS_EXTRACT_UTC", LEX_RW_SYS_EXTRACT_UTC, 0, nullptr},
    {"SYSDATE", LEX_RW_SYSDATE, 0, nullptr},
    {"SYSTIMESTAMP", LEX_RW_SYSTIMESTAMP, 0, nullptr},
    {"TO_DATE", LEX_RW_TO_DATE, 0, nullptr},
    {"TO_NUMBER", LEX_RW_TO_NUMBER, 0, nullptr},
    {nullptr, -1, -1, nullptr},
};
const dlp_res_word Dlp_ssv_res_words[] = {
    {"@@ROWCOUNT", LEX_SSROWCOUNT, 0, nullptr},
    {nullptr, -1, -1, nullptr},
};
const dlp_res_word Dlp_odbc_res_words[] = {
    {"CONCAT", LEX_RW_CONCAT, 0, nullptr},
    {"CURDATE", LEX_RW_CURDATE, 0, nullptr},
    {"CURTIME", LEX_RW_CURTIME, 0, nullptr},
    {"DAYNAME", LEX_RW_DAYNAME, 0, nullptr},
    {"DAYOFMONTH", LEX_RW_DAYOFMONTH, 0, nullptr},
    {"DAYOFWEEK", LEX_RW_DAYOFWEEK, 0, nullptr},
    {"DAYOFYEAR", LEX_RW_DAYOFYEAR, 0, nullptr},
    {"LCASE", LEX_RW_LCASE, 0, nullptr},
    {"MONTHNAME", LEX_RW_MONTHNAME, 0, nullptr},
    {"NOW", LEX_RW_NOW, 0, nullptr},
    {"QUARTER", LEX_RW_QUARTER, 0, nullptr},
    {"RAND", LEX_RW_RAND, 0, nullptr},
    {"SOUNDEX", LEX_RW_SOUNDEX, 0, nullptr},
    {"SQL_BIGINT", LEX_RW_SQL_BIGINT, 0, nullptr},
    {"SQL_BIT", LEX_RW_SQL_BIT, 0, nullptr},
    {"SQL_CHAR", LEX_RW_SQL_CHAR, 0, nullptr},
    {"SQL_DOUBLE", LEX_RW_SQL_DOUBLE, 0, nullptr},
    {"SQL_FLOAT", LEX_RW_SQL_FLOAT, 0, nullptr},
    {"SQL_INTEGER", LEX_RW_SQL_INTEGER, 0, nullptr},
    {"SQL_LONGVARBINARY", LEX_RW_SQL_LONGVARBINARY, 0, nullptr},
    {"SQL_LONGVARCHAR", LEX_RW_SQL_LONGVARCHAR, 0, nullptr},
    {"SQL_SMALLINT", LEX_RW_SQL_SMALLINT, 0, nullptr},
    {"SQL_DATE", LEX_RW_SQL_DATE, 0, nullptr},
    {"SQL_TIME", LEX_RW_SQL_TIME, 0, nullptr},
    {"SQL_TIMESTAMP", LEX_RW_SQL_TIMESTAMP, 0, nullptr},
    {"SQL_TINYINT", LEX_RW_SQL_TINYINT, 0, nullptr},
    {"SQL_VARCHAR", LEX_RW_SQL_VARCHAR, 0, nullptr},
    {"SQL_WCHAR", LEX_RW_SQL_WCHAR, 0, nullptr},
    {"SQL_WLONGVARCHAR", LEX_RW_SQL_WLONGVARCHAR, 0, nullptr},
    {"SQL_WVARCHAR", LEX_RW_SQL_WVARCHAR, 0, nullptr},
    {"TIMESTAMPADD", LEX_RW_TIMESTAMPADD, 0, nullptr},
    {"TIMESTAMPDIFF", LEX_RW_TIMESTAMPDIFF, 0, nullptr},
    {"UCASE", LEX_RW_UCASE, 0, nullptr},
    {nullptr, -1, -1, nullptr},
};
const dlp_res_word Dlp_misc_res_words[] = {
    {"+", 0, 43, "+"},
    {"-", 0, 45, "-"},
    {"*", 0, 42, "*"},
    {"/", 0, 47, "/"},
    {".", 0, 46, "."},
    {",", 0, 44, ","},
    {"?", 0, 63, "?"},
    {"#", 0, 35, "#"},
    {"!", 0, 33, "!"},
    {"%", 0, 37, "%"},
    {"@", 0, 64, "@"},
    {":", 0, 58, ":"},
    {"^", 0, 94, "^"},
    {"~", 0, 126, "~"},
    {"{", 0, 123, "{"},
    {"}", 0, 125, "}"},
    {"|", 0, 124, "|"},
    {"[", 0, 91, "["},
    {"]", 0, 93, "]"},
    {"'", 0, 39, "'"},
    {"\\", 0, 92, "\\"},
    {"BIT", 0, 700, "DLP_RW_BIT"},
    {"BIT VARYING", 0, 701, "DLP_RW_BIT_VARYING"},
    {"CHARACTER", 0, 702, "DLP_RW_CHARACTER"},
    {"DATE", 0, 703, "DLP_RW_DATE"},
    {"DECIMAL", 0, 704, "DLP_RW_DECIMAL"},
    {"DOUBLE PRECISION", 0, 705, "DLP_RW_DOUBLE"},
    {"FLOAT", 0, 706, "DLP_RW_FLOAT"},
    {"INTEGER", 0, 707, "DLP_RW_INTEGER"},
    {"NUMERIC", 0, 708, "DLP_RW_NUMERIC"},
    {"REAL", 0, 709, "DLP_RW_REAL"},
    {"SMALLINT", 0, 710, "DLP_RW_SMALLINT"},
    {"TIME", 0, 711, "DLP_RW_TIME"},
    {"TIMESTAMP", 0, 712, "DLP_RW_TIMESTAMP"},
    {"VARCHAR", 0, 713, "DLP_RW_VARCHAR"},
    {"ALL QUEUES", 0, 750, "DLP_ALL_QUEUES"},
    {"CROSS JOIN", 0, 751, "DLP_CROSSJOIN"},
    {"FULL JOIN", 0, 752, "DLP_FULLJOIN"},
    {"IS DISTINCT FROM", 0, 755, "DLP_ISDISTINCTFROM"},
    {"IS NOT", 0, 754, "DLP_ISNOT"},
    {"IS NOT DISTINCT FROM", 0, 756, "DLP_ISNOTDISTINCTFROM"},
    {"JOIN", 0, 753, "DLP_INNERJOIN"},
    {"LEFT JOIN", 0, 757, "DLP_LEFTJOIN"},
    {"NATURAL FULL JOIN", 0, 758, "DLP_NATFULLJOIN"},
    {"NATURAL INNER JOIN", 0, 759, "DLP_NATINNERJOIN"},
    {"NATURAL JOIN", 0, 762, "DLP_NATURALJOIN"},
    {"NATURAL LEFT JOIN", 0, 760, "DLP_NATLEFTJOIN"},
    {"NATURAL RIGHT JOIN", 0, 761, "DLP_NATRIGHTJOIN"},
    {"NOT BETWEEN", 0, 763, "DLP_NOTBET"},
    {"NOT ILIKE", 0, 764, "DLP_NOTILIKE"},
    {"NOT IN", 0, 765, "DLP_NOTIN"},
    {"NOT LIKE", 0, 766, "DLP_NOTLIKE"},
    {"RIGHT JOIN", 0, 767, "DLP_RIGHTJOIN"},
    {"TIME ZONE", 0, 768, "DLP_TIMEZONE"},
    {"UNION JOIN", 0, 769, "DLP_UNIONJOIN"},
    {"UNIQUE FULL", 0, 770, "DLP_UNIQFULL"},
    {"UNIQUE PARTIAL", 0, 771, "DLP_UNIQPART"},
    {"=", 0, 800, "DLP_EQ"},
    {"<>", 0, 801, "DLP_NE"},
    {"<", 0, 802, "DLP_LT"},
    {"<=", 0, 803, "DLP_LE"},
    {">", 0, 804, "DLP_GT"},
    {">=", 0, 805, "DLP_GE"},
    {"||", 0, 806, "DLP_CONCAT"},
    {nullptr, 0, 825, "DLP_COLUMNS"},
    {nullptr, 0, 826, "DLP_COUNT"},
    {nullptr, 0, 827, "DLP_IVLSTARTEND"},
    {nullptr, 0, 828, "DLP_JOIN_TARGET"},
    {nullptr, 0, 829, "DLP_QUALIFY_SOURCE"},
    {nullptr, 0, 830, "DLP_RANDOM_SEED"},
    {nullptr, 0, 831, "DLP_KT_DATATYPE"},
    {nullptr, 0, 832, "DLP_DATATYPE"},
    {nullptr, 0, 833, "DLP_CREATE_ELEMENTS"},
    {nullptr, 0, 834, "DLP_DOMAIN"},
    {nullptr, 0, 835, "DLP_COLUMN"},
    {nullptr, 0, 836, "DLP_ELEMENT"},
    {nullptr, 0, 837, "DLP_OCCURRENCE"},
    {nullptr, 0, 900, "DLP_INTEGER"},
    {nullptr, 0, 901, "DLP_BIG_INTEGER"},
    {nullptr, 0, 902, "DLP_FLOAT"},
    {nullptr, 0, 903, "DLP_IDENTIFIER"},
    {nullptr, 0, 904, "DLP_ZUVO_IDENTIFIER"},
    {nullptr, 0, 905, "DLP_IDSTRING"},
    {nullptr, 0, 906, "DLP_LITSTRING"},
    {nullptr, 0, 907, "DLP_BITSTRING"},
    {nullptr, 0, 908, "DLP_DATESTRING"},
    {nullptr, 0, 909, "DLP_IVLSTRING"},
    {nullptr, 0, 910, "DLP_PARAMETER"},
    {nullptr, 0, 911, "DLP_COMMAND"},
    {nullptr, 0, 912, "DLP_WITH_OPTIONS"},
    {nullptr, -1, -1, nullptr},
};

// ---- Symbol tables ----

namespace {

// Every table and symbol of the module lives on this handle, kept for the
// life of the process. A failed creation is tried again at the next use.
std::once_flag sym_handle_once;
int sym_handle = 0;

int dlp_sym_handle() {
  try {
    std::call_once(sym_handle_once, [] {
      int h = dl_mem_inew_handle("BLOCKMGMT BLOCKSIZE=6500 OVERHEAD AUTOFREE", nullptr, __FILE__,
                                 __LINE__);
      if (h == 0) throw std::bad_alloc();
      sym_handle = h;
    });
  } catch (const std::exception&) {
    return 0;
  }
  return sym_handle;
}

int sym_hash(const char* s) {
  unsigned sum = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) sum += *p;
  return static_cast<int>(sum % DLP_SYM_BUCKETS);
}

void sym_unlink_bucket(dlp_symtab_t* tabp, dlp_symbol_t* sp) {
  if (sp->hprev)
    sp->hprev->hnext = sp->hnext;
  else
    tabp->hash[sp->hashvalue] = sp->hnext;
  if (sp->hnext) sp->hnext->hprev = sp->hprev;
}

}  // namespace

dlp_symtab_t* dlp_sym_init(dlp_symfunc_t snew, dlp_symfunc_t sdelete) {
  int h = dlp_sym_handle();
  if (h == 0) return nullptr;
  auto* tabp = static_cast<dlp_symtab_t*>(
      dl_mem_icalloc(h, 1, sizeof(dlp_symtab_t), 8, __FILE__, __LINE__));
  if (!tabp) return nullptr;
  tabp->snew = snew;
  tabp->sdelete = sdelete;
  return tabp;
}

void dlp_sym_delete(dlp_symtab_t*) {}
void dlp_sym_globalscope(dlp_symtab_t* tabp) { tabp->local = 0; }
void dlp_sym_localscope(dlp_symtab_t* tabp) { tabp->local = 1; }
void dlp_sym_alloc(dlp_symtab_t* tabp) { tabp->str_alloc = 1; }
void dlp_sym_noalloc(dlp_symtab_t* tabp) { tabp->str_alloc = 0; }

dlp_symbol_t* dlp_sym_lookup(const dlp_symtab_t* tabp, const char* s) {
  for (dlp_symbol_t* sp = tabp->hash[sym_hash(s)]; sp; sp = sp->hnext) {
    if (tabp->local && sp->blocklevel < tabp->blocklevel) return nullptr;
    if (std::strcmp(sp->name, s) == 0) return sp;
  }
  return nullptr;
}

dlp_symbol_t* dlp_sym_create(dlp_symtab_t* tabp, const char* s, int type) {
  int h = dlp_sym_handle();
  if (h == 0) return nullptr;
  size_t extra = tabp->str_alloc ? std::strlen(s) + 1 : 0;
  auto* sp = static_cast<dlp_symbol_t*>(
      dl_mem_icalloc(h, 1, sizeof(dlp_symbol_t) + extra, 8, __FILE__, __LINE__));
  if (!sp) return nullptr;
  if (tabp->str_alloc) {
    sp->name = reinterpret_cast<char*>(sp + 1);
    std::memcpy(sp->name, s, extra);
  } else {
    sp->name = const_cast<char*>(s);
  }
  sp->type = type;
  sp->hashvalue = sym_hash(s);
  sp->blocklevel = tabp->blocklevel;
  sp->next = tabp->syms;
  if (tabp->syms) tabp->syms->prev = sp;
  tabp->syms = sp;
  sp->hnext = tabp->hash[sp->hashvalue];
  if (sp->hnext) sp->hnext->hprev = sp;
  tabp->hash[sp->hashvalue] = sp;
  if (tabp->snew) tabp->snew(sp);
  return sp;
}

dlp_symbol_t* dlp_sym_intern(dlp_symtab_t* tabp, const char* s, int type) {
  dlp_symbol_t* sp = dlp_sym_lookup(tabp, s);
  return sp ? sp : dlp_sym_create(tabp, s, type);
}

dlp_symbol_t* dlp_sym_coalesce(dlp_symtab_t* tabp, dlp_symbol_t* sp) {
  dlp_symbol_t* older = sp->hnext;
  while (older && std::strcmp(older->name, sp->name) != 0) older = older->hnext;
  if (sp->prev)
    sp->prev->next = sp->next;
  else
    tabp->syms = sp->next;
  if (sp->next) sp->next->prev = sp->prev;
  sym_unlink_bucket(tabp, sp);
  dl_mem_ifree(dlp_sym_handle(), sp, __FILE__, __LINE__);
  return older;
}

void dlp_sym_enterblock(dlp_symtab_t* tabp) { ++tabp->blocklevel; }

void dlp_sym_leaveblock(dlp_symtab_t* tabp) {
  --tabp->blocklevel;
  dlp_symbol_t* sp = tabp->syms;
  // A block's symbols are the newest, so they lead the list.
  while (sp && sp->blocklevel > tabp->blocklevel) {
    dlp_symbol_t* next = sp->next;
    if (tabp->sdelete) tabp->sdelete(sp);
    sym_unlink_bucket(tabp, sp);
    dl_mem_ifree(dlp_sym_handle(), sp, __FILE__, __LINE__);
    sp = next;
  }
  tabp->syms = sp;
  if (sp) sp->prev = nullptr;
}

void dlp_sym_all(dlp_symtab_t* tabp, dlp_symfunc1_t fn, void* arg) {
  for (dlp_symbol_t* sp = tabp->syms; sp;) {
    dlp_symbol_t* next = sp->next;
    if (fn(sp, arg) == 0) return;
    sp = next;
  }
}

// ---- Building the reserved-word symbol tables ----

dlp_symtab_t* Dlp_sql_symtab = nullptr;
dlp_symtab_t* Dlp_zuvo_symtab = nullptr;
dlp_symtab_t* Dlp_ora_symtab = nullptr;
dlp_symtab_t* Dlp_ssv_symtab = nullptr;
dlp_symtab_t* Dlp_odbc_symtab = nullptr;

int dlp_init_symtab(const dlp_res_word* table, dl_status_t* status, dlp_symtab_t** symtab) {
  status->clear();
  // A failed table stays on the module's handle unused; the handle is kept
  // for the life of the process anyway.
  dlp_symtab_t* tabp = dlp_sym_init(nullptr, nullptr);
  if (!tabp) {
    DL_NOMEM(status, "dlp_sym_init(NULL, NULL)", sizeof(dlp_symtab_t));
    status->info = 0;
    return status->error;
  }
  for (const dlp_res_word* row = table; row->word; ++row) {
    if (!dlp_sym_create(tabp, row->word, row->lex_token)) {
      DL_NOMEM(status, "dlp_sym_create(symtab, word, lex_token)", sizeof(dlp_symbol_t));
      status->info = 0;
      return status->error;
    }
  }
  *symtab = tabp;
  return 0;
}

namespace {

// One word table and its symbol table, built at most once. A failed build
// leaves the flag unset (call_once does not complete on an exception), so
// the next call tries again.
struct SymtabSlot {
  const dlp_res_word* words;
  dlp_symtab_t** symtab;
  std::once_flag once;
};

SymtabSlot sym_slots[] = {
    {Dlp_sql_res_words, &Dlp_sql_symtab, {}},
    {Dlp_zuvo_res_words, &Dlp_zuvo_symtab, {}},
    {Dlp_ora_res_words, &Dlp_ora_symtab, {}},
    {Dlp_ssv_res_words, &Dlp_ssv_symtab, {}},
    {Dlp_odbc_res_words, &Dlp_odbc_symtab, {}},
};

struct SymtabBuildFailed {};

int build_slot(SymtabSlot& slot, dl_status_t* status) {
  try {
    std::call_once(slot.once, [&] {
      dlp_symtab_t* tabp = nullptr;
      if (dlp_init_symtab(slot.words, status, &tabp)) throw SymtabBuildFailed();
      *slot.symtab = tabp;
    });
  } catch (const SymtabBuildFailed&) {
    return status->error;
  }
  return 0;
}

}  // namespace

int dlp_init_symtabs(int sql_syntax, dl_status_t* status) {
  status->clear();
  const bool wanted[] = {true, true, (sql_syntax & DLP_SYNTAX_ORACLE) != 0,
                         (sql_syntax & DLP_SYNTAX_SQLSERVER) != 0,
                         (sql_syntax & DLP_SYNTAX_ODBC) != 0};
  for (size_t i = 0; i < sizeof wanted / sizeof wanted[0]; ++i)
    if (wanted[i] && build_slot(sym_slots[i], status)) return status->error;
  return 0;
}

// ---- Node codes by name and by word ----

const dlp_res_word* dlp_find_token(int token) {
  if (token == 0) return nullptr;
  static const dlp_res_word* const tables[] = {Dlp_sql_res_words,  Dlp_zuvo_res_words,
                                               Dlp_ora_res_words,  Dlp_ssv_res_words,
                                               Dlp_odbc_res_words, Dlp_misc_res_words};
  for (const dlp_res_word* table : tables)
    for (const dlp_res_word* row = table; row->token != -1; ++row)
      if (row->token == token) return row;
  return nullptr;
}

const char* dl_print_sql_token(int token) {
  if (token == 0) return "DLP_ZERO";
  const dlp_res_word* row = dlp_find_token(token);
  return row && row->token_str ? row->token_str : "<undefined>";
}

const char* dl_print_sql_word(int token) {
  const dlp_res_word* row = dlp_find_token(token);
  return row && row->word ? row->word : "#undefined#";
}

void dl_zuvo_reserved_words(char* buffer, int max_length, int* length) {
  int total = 0;
  bool full = false;
  for (const dlp_res_word* row = Dlp_zuvo_res_words; row->word; ++row) {
    int len = static_cast<int>(std::strlen(row->word));
    int start = total;
    total += len + 1;
    if (full || !buffer || total > max_length) {
      full = true;
      continue;
    }
    if (start > 0) buffer[start - 1] = ',';
    std::memcpy(buffer + start, row->word, static_cast<size_t>(len) + 1);
  }
  if (length) *length = total;
}

int dl_NodeIsReservedWord(const char* word) {
  if (!word) return 0;
  dl::Status st;
  if (dlp_init_symtabs(DLP_SYNTAX_ORACLE | DLP_SYNTAX_SQLSERVER | DLP_SYNTAX_ODBC, &st)) return 0;
  const dlp_symtab_t* tables[] = {Dlp_sql_symtab, Dlp_zuvo_symtab, Dlp_ora_symtab, Dlp_ssv_symtab,
                                  Dlp_odbc_symtab};
  for (const dlp_symtab_t* tabp : tables)
    if (dlp_sym_lookup(tabp, word)) return 1;
  return 0;
}
