/* SQL grammar: one statement of any dialect from the scanner dlp_yylex, as
 * a tree of dl_node records on the parse handle: queries, the access
 * layer's clause statements and every other statement kind, with the
 * functions, casts and conversions of all dialects. Token codes are pinned:
 * the reserved-word tables and the scanner use these numbers. */

%require "3.8"
%define api.pure full
%define api.prefix {dlp_yy}
%define api.value.type {dl_yystype}
%define api.location.type {dl_yyltype}
%define parse.trace
%locations
%param {void* yyscanner}

%code requires {
#include "dlprssql.h"
}

%code provides {
int dlp_yylex(dl_yystype* value, dl_yyltype* location, void* yyscanner);
}

%code {
#include <cstring>
#include <string>

#include "dldata.h"
#include "dllexyac.h"
#include "dloption.h"
#include "dlpssym.h"
#include "dltrace.h"

/* A parse traces by its own record's switch, not by a process-wide one:
 * every test of the switch stands where the scanner handle is in scope. The
 * type name lets the generator's definition of the switch compile as a mere
 * declaration of dlp_yy_debug_flag. */
typedef void* yyscanner;
#undef yydebug
#define yydebug *dlp_yy_debug_flag(yyscanner)
#define YYFPRINTF(stream, ...) dl_otrace_msg(2048, __VA_ARGS__)
#define YYLOCATION_PRINT(stream, loc) dl_yylloc_print(stream, loc)

/* The parser's stacks hold 200 entries and never grow. */
#define YYINITDEPTH 200
#define YYMAXDEPTH 200

/* A symbol spans its first to its last right-hand symbol; an empty rule
 * takes the location of the symbol below it. */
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
}

%initial-action {
  @$.first_column = 1;
  @$.last_column = 1;
}

%token LEX_RW_ABS 258
%token LEX_RW_ACCESS 259
%token LEX_RW_ACQUIRE 260
%token LEX_RW_ACTION 261
%token LEX_RW_ACOS 262
%token LEX_RW_ACOSD 263
%token LEX_RW_ACOSH 264
%token LEX_RW_AFTER 265
%token LEX_RW_ALL 266
%token LEX_RW_AND 267
%token LEX_RW_ANY 268
%token LEX_RW_APPLY 269
%token LEX_RW_AS 270
%token LEX_RW_ASIN 271
%token LEX_RW_ASIND 272
%token LEX_RW_ASINH 273
%token LEX_RW_ASK 274
%token LEX_RW_ASC 275
%token LEX_RW_ASSIGNVALUES 276
%token LEX_RW_AT 277
%token LEX_RW_ATAN 278
%token LEX_RW_ATAN2 279
%token LEX_RW_ATAN2D 280
%token LEX_RW_ATAND 281
%token LEX_RW_ATANH 282
%token LEX_RW_ATTACH 283
%token LEX_RW_AUTOFILTER 284
%token LEX_RW_AVG 285
%token LEX_RW_BEFORE 286
%token LEX_RW_BETWEEN 287
%token LEX_RW_BIT_LENGTH 288
%token LEX_RW_BITMAP 289
%token LEX_RW_BOTH 290
%token LEX_RW_BY 291
%token LEX_RW_CASCADE 292
%token LEX_RW_CASE 293
%token LEX_RW_CASE_INSENSITIVE 294
%token LEX_RW_CASE_SENSITIVE 295
%token LEX_RW_CAST 296
%token LEX_RW_CBRT 297
%token LEX_RW_CEILING 298
%token LEX_RW_CHARACTER_LENGTH 299
%token LEX_RW_CHECK 300
%token LEX_RW_CHAR 301
%token LEX_RW_CHR 302
%token LEX_RW_CLOSE 303
%token LEX_RW_COALESCE 304
%token LEX_RW_COLUMN 305
%token LEX_RW_COMMAND 306
%token LEX_RW_COMMIT 307
%token LEX_RW_CONCAT 308
%token LEX_RW_CONNECT 309
%token LEX_RW_CONNECTION 310
%token LEX_RW_CONNECTIONSTRING 311
%token LEX_RW_CONSTRAINT 312
%token LEX_RW_CONTROLLER 313
%token LEX_RW_CONVERT 314
%token LEX_RW_CORRESPONDING 315
%token LEX_RW_COS 316
%token LEX_RW_COSD 317
%token LEX_RW_COSH 318
%token LEX_RW_COT 319
%token LEX_RW_COTD 320
%token LEX_RW_COUNT 321
%token LEX_RW_CREATE 322
%token LEX_RW_CROSS 323
%token LEX_RW_CURDATE 324
%token LEX_RW_CURRENT 325
%token LEX_RW_CURRENT_DATE 326
%token LEX_RW_CURRENT_TIME 327
%token LEX_RW_CURRENT_TIMESTAMP 328
%token LEX_RW_CURRENT_USER 329
%token LEX_RW_CURSOR 330
%token LEX_RW_CURTIME 331
%token LEX_RW_CUSTOM 332
%token LEX_RW_DATA 333
%token LEX_RW_DATA_CACHING 334
%token LEX_RW_DATA_DIRECTORY 335
%token LEX_RW_DATABASE 336
%token LEX_RW_DATABASES 337
%token LEX_RW_DAY 338
%token LEX_RW_DAYNAME 339
%token LEX_RW_DAYOFMONTH 340
%token LEX_RW_DAYOFWEEK 341
%token LEX_RW_DAYOFYEAR 342
%token LEX_RW_DBMS 343
%token LEX_RW_DDL 344
%token LEX_RW_DECODE 345
%token LEX_RW_DEFAULT 346
%token LEX_RW_DEFERRED 347
%token LEX_RW_DEFERRABLE 348
%token LEX_RW_DEGREES 349
%token LEX_RW_DELETE 350
%token LEX_RW_DELETES 351
%token LEX_RW_DELETEINDEX 352
%token LEX_RW_DELIMITED 353
%token LEX_RW_DESC 354
%token LEX_RW_DESCRIBE 355
%token LEX_RW_DETACH 356
%token LEX_RW_DISCARD 357
%token LEX_RW_DISCONNECT 358
%token LEX_RW_DISTINCT 359
%token LEX_RW_DIV 360
%token LEX_RW_DML 361
%token LEX_RW_DROP 362
%token LEX_RW_DSN 363
%token LEX_RW_DYNAMIC 364
%token LEX_RW_ELSE 365
%token LEX_RW_END 366
%token LEX_RW_ENVIRONMENT 367
%token LEX_RW_ERRORING 368
%token LEX_RW_ESCAPE 369
%token LEX_RW_EVERY 370
%token LEX_RW_EXCEPT 371
%token LEX_RW_EXCLUDED_WORDS 372
%token LEX_RW_EXISTS 373
%token LEX_RW_EXP 374
%token LEX_RW_EXPLAIN 375
%token LEX_RW_EXPORT 376
%token LEX_RW_EXTRACT 377
%token LEX_RW_FALSE 378
%token LEX_RW_FILE 379
%token LEX_RW_FILEDSN 380
%token LEX_RW_FLATFILE 381
%token LEX_RW_FLOOR 382
%token LEX_RW_FOR 383
%token LEX_RW_FOREIGN 384
%token LEX_RW_FORMAT 385
%token LEX_RW_FROM 386
%token LEX_RW_FULL 387
%token LEX_RW_FULLTEXT 388
%token LEX_RW_GENERIC 389
%token LEX_RW_GLOBAL 390
%token LEX_RW_GREATEST 391
%token LEX_RW_GRID 392
%token LEX_RW_GROUP 393
%token LEX_RW_HAVING 394
%token LEX_RW_HELPER 395
%token LEX_RW_HOUR 396
%token LEX_RW_IF 397
%token LEX_RW_IFNULL 398
%token LEX_RW_ILIKE 399
%token LEX_RW_IMMEDIATE 400
%token LEX_RW_IN 401
%token LEX_RW_INDEX 402
%token LEX_RW_INDEX_DIRECTORY 403
%token LEX_RW_INDEX_MAINTENANCE 404
%token LEX_RW_INDEXES 405
%token LEX_RW_INDICATOR 406
%token LEX_RW_INITIALLY 407
%token LEX_RW_INITCAP 408
%token LEX_RW_INNER 409
%token LEX_RW_INSERT 410
%token LEX_RW_INSERTS 411
%token LEX_RW_INSERTINDEX 412
%token LEX_RW_INSTALL 413
%token LEX_RW_INSTANCE 414
%token LEX_RW_INSTR 415
%token LEX_RW_INTERSECT 416
%token LEX_RW_INTERVAL 417
%token LEX_RW_INTO 418
%token LEX_RW_IS 419
%token LEX_RW_ISINFINITE 420
%token LEX_RW_ISNAN 421
%token LEX_RW_ISNULL 422
%token LEX_RW_JDBC 423
%token LEX_RW_JOIN 424
%token LEX_RW_KEY 425
%token LEX_RW_KEYWORDING 426
%token LEX_RW_LCASE 427
%token LEX_RW_LEADING 428
%token LEX_RW_LEAST 429
%token LEX_RW_LEFT 430
%token LEX_RW_LENGTH 431
%token LEX_RW_LIKE 432
%token LEX_RW_LN 433
%token LEX_RW_LOAD 434
%token LEX_RW_LOCAL 435
%token LEX_RW_LOG 436
%token LEX_RW_LONGEST 437
%token LEX_RW_LOWER 438
%token LEX_RW_LPAD 439
%token LEX_RW_LTRIM 440
%token LEX_RW_MATCH 441
%token LEX_RW_MAX 442
%token LEX_RW_MAX_THREADS 443
%token LEX_RW_MDK 444
%token LEX_RW_MIN 445
%token LEX_RW_MINUS 446
%token LEX_RW_MINUTE 447
%token LEX_RW_MOD 448
%token LEX_RW_MONTH 449
%token LEX_RW_MONTHNAME 450
%token LEX_RW_MYSQL 451
%token LEX_RW_NAMED 452
%token LEX_RW_NATIVE 453
%token LEX_RW_NATURAL 454
%token LEX_RW_NEW_TIME 455
%token LEX_RW_NO 456
%token LEX_RW_NODE 457
%token LEX_RW_NODES 458
%token LEX_RW_NONE 459
%token LEX_RW_NOT 460
%token LEX_RW_NOW 461
%token LEX_RW_NULL 462
%token LEX_RW_NULLIF 463
%token LEX_RW_NVL 464
%token LEX_RW_KT_FROM 465
%token LEX_RW_KT_SELECT 466
%token LEX_RW_KT_WHERE 467
%token LEX_RW_OCTET_LENGTH 468
%token LEX_RW_ODBC 469
%token LEX_RW_OF 470
%token LEX_RW_OFX 471
%token LEX_RW_VORQUAL 472
%token LEX_RW_VORQUAL_PLUS 473
%token LEX_RW_ON 474
%token LEX_RW_OPEN 475
%token LEX_RW_OPTIONS 476
%token LEX_RW_OR 477
%token LEX_RW_ORACLE 478
%token LEX_RW_ORDER 479
%token LEX_RW_OST 480
%token LEX_RW_OUTER 481
%token LEX_RW_OVERLAPS 482
%token LEX_RW_OVERLAY 483
%token LEX_RW_PARTIAL 484
%token LEX_RW_PARTITION 485
%token LEX_RW_PARTITION_BY 486
%token LEX_RW_PARTITIONED 487
%token LEX_RW_PASSWORD 488
%token LEX_RW_PERMANENT 489
%token LEX_RW_PHONETIC 490
%token LEX_RW_PHYSICAL 491
%token LEX_RW_PI 492
%token LEX_RW_PLACING 493
%token LEX_RW_POWERSEARCH 494
%token LEX_RW_POOL 495
%token LEX_RW_POSITION 496
%token LEX_RW_POSTGRESQL 497
%token LEX_RW_POWER 498
%token LEX_RW_PREJOIN 499
%token LEX_RW_PRESERVE 500
%token LEX_RW_PRIMARY 501
%token LEX_RW_PROXIMITY 502
%token LEX_RW_QUALIFY 503
%token LEX_RW_QUARTER 504
%token LEX_RW_QUERIES 505
%token LEX_RW_VEDUVADOD 506
%token LEX_RW_RADIANS 507
%token LEX_RW_RAND 508
%token LEX_RW_RANDOM 509
%token LEX_RW_RELEASE 510
%token LEX_RW_RECORD_COMPLEX 511
%token LEX_RW_RECORD_SPECIFIC 512
%token LEX_RW_REFERENCES 513
%token LEX_RW_REMOTE 514
%token LEX_RW_REMOVE 515
%token LEX_RW_REPEAT 516
%token LEX_RW_REPLACE 517
%token LEX_RW_REVERSE 518
%token LEX_RW_RIGHT 519
%token LEX_RW_ROLLUP 520
%token LEX_RW_ROLLUPS 521
%token LEX_RW_ROUND 522
%token LEX_RW_ROWID 523
%token LEX_RW_ROWS 524
%token LEX_RW_RPAD 525
%token LEX_RW_RTRIM 526
%token LEX_RW_SAMPLE 527
%token LEX_RW_SECOND 528
%token LEX_RW_SEGMENT 529
%token LEX_RW_SEGMENT_DIRECTORY 530
%token LEX_RW_SELECT 531
%token LEX_RW_SERVICE 532
%token LEX_RW_SESSION_USER 533
%token LEX_RW_SET 534
%token LEX_RW_SETENV 535
%token LEX_RW_SHARED_TEMP_DIRECTORY 536
%token LEX_RW_SIGN 537
%token LEX_RW_SIN 538
%token LEX_RW_SIND 539
%token LEX_RW_SINH 540
%token LEX_RW_SKIP 541
%token LEX_RW_SOME 542
%token LEX_RW_SNAPSHOT 543
%token LEX_RW_SOUNDEX 544
%token LEX_RW_SQL_BIGINT 545
%token LEX_RW_SQL_BIT 546
%token LEX_RW_SQL_CHAR 547
%token LEX_RW_SQL_DOUBLE 548
%token LEX_RW_SQL_FLOAT 549
%token LEX_RW_SQL_INTEGER 550
%token LEX_RW_SQL_LONGVARBINARY 551
%token LEX_RW_SQL_LONGVARCHAR 552
%token LEX_RW_SQL_SMALLINT 553
%token LEX_RW_SQL_DATE 554
%token LEX_RW_SQL_TIME 555
%token LEX_RW_SQL_TIMESTAMP 556
%token LEX_RW_SQL_TINYINT 557
%token LEX_RW_SQL_VARCHAR 558
%token LEX_RW_SQL_WCHAR 559
%token LEX_RW_SQL_WLONGVARCHAR 560
%token LEX_RW_SQL_WVARCHAR 561
%token LEX_RW_STANDALONE 562
%token LEX_RW_START 563
%token LEX_RW_STATEMENT 564
%token LEX_RW_STATISTICS 565
%token LEX_RW_STOP 566
%token LEX_RW_SUBSTR 567
%token LEX_RW_SUBSTRING 568
%token LEX_RW_SQLSERVER 569
%token LEX_RW_SQRT 570
%token LEX_RW_SUBTYPE 571
%token LEX_RW_SUM 572
%token LEX_RW_SYS_EXTRACT_UTC 573
%token LEX_RW_SYSDATE 574
%token LEX_RW_SYSTIMESTAMP 575
%token LEX_RW_SYSTEM_USER 576
%token LEX_RW_TABLE 577
%token LEX_RW_TABLES 578
%token LEX_RW_TAN 579
%token LEX_RW_TAND 580
%token LEX_RW_TANH 581
%token LEX_RW_TEMP_DIRECTORY 582
%token LEX_RW_TEMPORARY 583
%token LEX_RW_TEXT 584
%token LEX_RW_THEN 585
%token LEX_RW_TIMESTAMPADD 586
%token LEX_RW_TIMESTAMPDIFF 587
%token LEX_RW_TIMEZONE_HOUR 588
%token LEX_RW_TIMEZONE_MINUTE 589
%token LEX_RW_TO 590
%token LEX_RW_TO_DATE 591
%token LEX_RW_TO_NUMBER 592
%token LEX_RW_TOP 593
%token LEX_RW_TRAILING 594
%token LEX_RW_TRANSLATE 595
%token LEX_RW_TRIM 596
%token LEX_RW_TRUE 597
%token LEX_RW_TRUNC 598
%token LEX_RW_TYPE 599
%token LEX_RW_UCASE 600
%token LEX_RW_UNINDEXED 601
%token LEX_RW_UNION 602
%token LEX_RW_UNIQUE 603
%token LEX_RW_UNKNOWN 604
%token LEX_RW_UNPARTITIONED 605
%token LEX_RW_UPDATE 606
%token LEX_RW_UPDATEINDEX 607
%token LEX_RW_UPDATES 608
%token LEX_RW_UPPER 609
%token LEX_RW_USAGE 610
%token LEX_RW_USER 611
%token LEX_RW_USING 612
%token LEX_RW_VALUES 613
%token LEX_RW_VERSION 614
%token LEX_RW_WHEN 615
%token LEX_RW_WHERE 616
%token LEX_RW_WITH 617
%token LEX_RW_YEAR 618
%token LEX_BASE 619
%token LEX_CALC_DATE 620
%token LEX_COMPARE_DATES 621
%token LEX_COLUMN_LENGTH 622
%token LEX_CONTAINS 623
%token LEX_CONTEXT 624
%token LEX_CONVERT 625
%token LEX_CURRENT_ROW 626
%token LEX_DATA_LENGTH 627
%token LEX_DISTANCE 628
%token LEX_DOUBLE_METAPHONE 629
%token LEX_EXTERNAL 630
%token LEX_GETENV 631
%token LEX_HIGHLIGHT_CRITERIA 632
%token LEX_HIGHLIGHT_KEYWORDS 633
%token LEX_IF 634
%token LEX_IFNULL 635
%token LEX_INTERNAL 636
%token LEX_LJ 637
%token LEX_LOOKUP 638
%token LEX_LPAD 639
%token LEX_METAPHONE 640
%token LEX_QVLID 641
%token LEX_PARENT_COUNT 642
%token LEX_PREINTERSECT_COUNT 643
%token LEX_PROPER 644
%token LEX_QUALIFIED 645
%token LEX_QUALIFYING_COUNT 646
%token LEX_QUOTE_IDENT 647
%token LEX_QUOTE_LITERAL 648
%token LEX_QUOTE_NULLABLE 649
%token LEX_RANDOM 650
%token LEX_REGEXP_LIKE 651
%token LEX_REGEXP_POSITION 652
%token LEX_REGEXP_REPLACE 653
%token LEX_REGEXP_SUBSTRING 654
%token LEX_RETRIEVE_FILE 655
%token LEX_RJ 656
%token LEX_ROWID 657
%token LEX_RPAD 658
%token LEX_SCORE 659
%token LEX_SEGMENT 660
%token LEX_SEQUENCE 661
%token LEX_SOUNDEX 662
%token LEX_STATUS 663
%token LEX_STRING 664
%token LEX_STRIP_SQL 665
%token LEX_TAG 666
%token LEX_UNIQUEKEY 667
%token LEX_VALUES 668
%token LEX_XML 669
%token LEX_SSROWCOUNT 670
%token LEX_RW_BIT 671
%token LEX_RW_BIT_VARYING 672
%token LEX_RW_CHARACTER 673
%token LEX_RW_DATE 674
%token LEX_RW_DECIMAL 675
%token LEX_RW_DOUBLE 676
%token LEX_RW_FLOAT 677
%token LEX_RW_INTEGER 678
%token LEX_RW_NUMERIC 679
%token LEX_RW_REAL 680
%token LEX_RW_SMALLINT 681
%token LEX_RW_TIME 682
%token LEX_RW_TIMESTAMP 683
%token LEX_RW_VARCHAR 684
%token <i> LEX_KTDATATYPE 685
%token <i> LEX_KTDATATYPE_CHAR 686
%token <i> LEX_KTDATATYPE_DATE 687
%token <s> LEX_KTFORMAT 688
%token LEX_NOTILIKE 689
%token LEX_NOTLIKE 690
%token LEX_NOTIN 691
%token LEX_UNIONJOIN 692
%token LEX_TIMEZONE 693
%token LEX_ONNODE 694
%token LEX_ONNODES 695
%token LEX_ONCOMMIT 696
%token LEX_EXPORTTO 697
%token LEX_ODBCFN 698
%token LEX_ODBCOJ 699
%token LEX_ODBCFNCHAR 700
%token LEX_EQ 701
%token LEX_NE 702
%token LEX_LT 703
%token LEX_LE 704
%token LEX_GT 705
%token LEX_GE 706
%token LEX_CONCAT 707
%token LEX_UNARY 708
%token <s> LEX_INTEGER 709
%token <s> LEX_BIG_INTEGER 710
%token <s> LEX_INTEGER_STRING 711
%token <s> LEX_FLOAT 712
%token <s> LEX_IDENTIFIER 713
%token <s> LEX_ZUVO_IDENTIFIER 714
%token <s> LEX_IDSTRING 715
%token <s> LEX_LITSTRING 716
%token <s> LEX_BITSTRING 717
%token <s> LEX_DATESTRING 718
%token <s> LEX_IVLSTRING 719
%token <s> LEX_PARAMETER 720
%token <s> LEX_COMMAND 721
%token <s> LEX_OPTIONS 722


/* Single characters carry their own code. */
%token <i> '+' '-' '*' '/' '.' ',' '?' '#' '!' '%' '@' ':' '^' '~' '{' '}' '|' '[' ']'
  '\'' '\\'

%code {
/* Nodes of the grammar's actions: the source named for memory accounting
 * is the grammar, the line the action's. */
#define DLP_GRAMMAR "yacc/dlprssql"
#define NODE(op, l, r) dlp_inode(yyscanner, static_cast<int>(op), (l), (r), DLP_GRAMMAR, __LINE__)
#define BARE(op) NODE((op), nullptr, nullptr)
#define LIST(l, r) NODE(',', (l), (r))
#define LEAF(op, text) dlp_ileaf(yyscanner, (op), (text), DLP_GRAMMAR, __LINE__)
#define NAMED(text) LEAF(DLP_IDENTIFIER, const_cast<char*>(text))
/* Row limits: a count or a percentage holds its number on the left. */
#define COUNTED(n) NODE(DLP_COUNT, (n), nullptr)
#define PERCENT(n) NODE('%', (n), nullptr)
#define RANDOMLY(seed, amount) NODE(DLP_RW_RANDOM, NODE(DLP_RANDOM_SEED, (seed), (amount)), nullptr)
/* Negation of what is not a number leaf: x times -1. */
#define NEGATED(x) NODE('*', (x), dlp_ileaf_int(yyscanner, -1, DLP_GRAMMAR, __LINE__))
/* An aggregate of x, or of ALL or DISTINCT x (q). */
#define AGG(op, x) NODE((op), (x), nullptr)
#define AGG_Q(op, q, x) NODE((op), NODE((q), (x), nullptr), nullptr)
/* An integer leaf holding a node or data type code. */
#define CODE_LEAF(code) dlp_ileaf_int(yyscanner, (code), DLP_GRAMMAR, __LINE__)
/* A string leaf of constant text, copied onto the parse handle. */
#define LITERAL(text) \
  LEAF(DLP_LITSTRING, dlp_istrdup(yyscanner, (text), DLP_GRAMMAR, __LINE__))
/* A string leaf naming a data type. */
#define TYPE_LEAF(code) LITERAL(dl_data_token(static_cast<int32_t>(code)))
#define INSTANCE(n, with) NODE(DLP_RW_INSTANCE, (n), (with))
#define WITH_ELSE(arms, x) LIST((arms), NODE(DLP_RW_ELSE, (x), nullptr))
/* The statements that give a row's index values: columns, then values. */
#define INDEX_ENTRY(op, t, cols, vals, inst, with) \
  NODE((op), NODE(DLP_COLUMNS, (t), (cols)), NODE(DLP_VALUES, (vals), INSTANCE((inst), (with))))
#define EXPORT_TAIL(target, node, cursor, with) \
  NODE(DLP_RW_TO, (target), NODE(DLP_RW_NODE, (node), NODE(DLP_RW_CURSOR, (cursor), (with))))
#define SEGMENT(kind, type, name, phys, as, cursor, with)                              \
  NODE(DLP_RW_CREATE, NODE(DLP_RW_SEGMENT, (name), NODE((kind), CODE_LEAF(type), (phys))), \
       NODE(DLP_RW_AS, (as), NODE(DLP_RW_CURSOR, (cursor), (with))))
/* The two halves of a column reference that names an index: the qualifier
 * (the table) and the name itself. */
#define QUALIFIER(ref) ((ref)->op == '.' ? (ref)->left.np : nullptr)
#define UNQUALIFIED(ref) ((ref)->op == '.' ? (ref)->right.np : (ref))

static dl_node_t* dlp_yy_append(dl_node_t* chain, dl_node_t* part);
static dl_node_t* dlp_yy_slots(void* yyscanner, int op, int k, dl_node_t* s1, dl_node_t* s2,
                               dl_node_t* s3, dl_node_t* s4, int line);
static dl_node_t* dlp_yy_tail(void* yyscanner, dl_node_t* t, dl_node_t* order,
                              dl_node_t* update, dl_node_t* cursor, dl_node_t* with);
static dl_node_t* dlp_yy_setop(void* yyscanner, int op, dl_node_t* left, dl_node_t* right,
                               int line);
static void dlp_yy_dialect(void* yyscanner, int bit);
static dl_node_t* dlp_yy_slotn(void* yyscanner, int op, int k, dl_node_t* const* slot, int line);
static dl_node_t* dlp_yy_attach(void* yyscanner, dl_node_t* method, dl_node_t* x);
static dl_node_t* dlp_yy_regexp(void* yyscanner, int op, int k, dl_node_t* a, dl_node_t* b,
                                dl_node_t* c, dl_node_t* more);
static dl_node_t* dlp_yy_picture_option(void* yyscanner, const char* name, dl_node_t* picture);
static dl_node_t* dlp_yy_zone_options(void* yyscanner, dl_node_t* from, dl_node_t* to);
static void dlp_yy_trace_node(void* yyscanner, const dl_yyltype* location, const dl_node_t* node);
#define SLOTS(op, k, a, b, c, d) dlp_yy_slots(yyscanner, (op), (k), (a), (b), (c), (d), __LINE__)
#define SLOTS6(op, a, b, c, d, e, f)                                  \
  [&]() {                                                             \
    dl_node_t* const six[6] = {(a), (b), (c), (d), (e), (f)};         \
    return dlp_yy_slotn(yyscanner, (op), 6, six, __LINE__);           \
  }()
#define OPTION1(name, picture) dlp_yy_picture_option(yyscanner, (name), (picture))
#define SETOP(op, l, r) dlp_yy_setop(yyscanner, static_cast<int>(op), (l), (r), __LINE__)
}

/* The conflicts are resolved by the generator's default, shift, and their
 * count is pinned so that a change of the grammar cannot silently move
 * precedence:
 * - 5 in the typed expression layers and the optional query clauses;
 * - 15 where option lists written without commas meet (PHYSICAL,
 *   OPTIONS, UPDATES, INDEX_DIRECTORY may end one list or start the next):
 *   an option joins the list being read;
 * - 3 where a table name of ATTACH or CREATE TABLE may be followed by a
 *   bracketed name: it names a part of the table, not a first column. */
%expect 23

/* Concatenation groups from the left. (A parenthesised SELECT block where a
 * row value may stand is a scalar subquery, so it may take part in
 * arithmetic.) */
%left LEX_CONCAT

%type <n> ident id_string lit_string bit_string date_string interval_string parameter
%type <n> integer lit_integer float select_star opt_integer opt_lit_integer
%type <n> identifier zuvo_identifier zuvo_rowid table column zuvo_column column_ref
%type <n> param_or_var precision scale order_item zuvo_cursor zuvo_with
%type <n> row_constructor_commalist order_item_commalist column_commalist
%type <n> select_item_commalist table_ref_commalist scalar_exp_commalist
%type <n> scalar_exp_dbl_commalist scalar_exp_commareqlist
%type <i> sort_order

%type <n> select_stmt order_by for_update table_exp join_table_exp table_ref
%type <n> table_reference nonjoin_table_exp nonjoin_table_term table_term table_primary
%type <n> nonjoin_table_primary table_constructor row_constructor select_exp_base from_select
%type <i> join_type table_exp_qual

%type <n> select_clause select_sample select_limit top_clause random_clause random_seed
%type <n> every_clause skip_clause sample_clause into_clause table_physical
%type <n> kt_select_clause kt_from_clause kt_where_clause kt_clause_on_with kt_clause_on
%type <n> kt_clause_with select_item item item_alias context_func retrfile_func
%type <i> select_qual

%type <n> cond_exp cond_term cond_factor cond_test cond_primary cond_boolean simple_cond
%type <n> comparison_cond zuvo_comparison all_or_any_cond between_cond zuvo_pred like_cond
%type <n> like_mask_escape in_cond in_cond_row_const in_cond_exp in_cond_union match_cond
%type <n> exists_cond unique_cond overlaps_cond is_cond is_keyword contains_cond criteria
%type <n> regexp_like_cond isinfinite_cond isnan_cond segment_func
%type <i> comparison_operator

%type <n> scalar_exp generic_exp generic_cs_exp numeric_arg numeric_exp numeric_term
%type <n> numeric_factor numeric_primary spec_numeric_cols character_string_exp
%type <n> user_function_ref bit_string_exp datetime_exp datetime_term datetime_primary
%type <n> datetime_function_ref interval_exp interval_term interval_factor interval_primary
%type <n> interval_start_end interval_year interval_month interval_day interval_hour
%type <n> interval_minute interval_second generic_aggregate_func numeric_aggregate_func

%type <n> acq_rel_conn_stmt apply_stmt assign_stmt attach_stmt close_stmt command_stmt
%type <n> connect_stmt convert_stmt create_stmt delete_stmt deleteindex_stmt detach_stmt
%type <n> discard_stmt disconnect_stmt drop_stmt explain_stmt export_stmt extract_stmt
%type <n> helper_stmt index_stmt insert_stmt insertindex_stmt install_stmt join_stmt load_stmt
%type <n> open_stmt partition_stmt qualify_stmt remove_stmt set_stmt setenv_stmt start_stmt
%type <n> stop_stmt update_stmt updateindex_stmt version_stmt
%type <n> close_cursor_no connect_as setenv_value pool_location pool_type pool_file host_port
%type <n> user_pass config_file
%type <i> connect_to pool_transport
%type <n> ins_table_exp atom_commalist atom union_select union_select_base select_exp
%type <n> update_assign_commalist update_assign upd_del_where upd_del_cursor assign_values
%type <n> assign_value_list assign_value assign_label index_values rowid_values updidx_values
%type <n> remove_file update_indexes update_rollups update_statistics update_text
%type <n> index_env_db_tbl for_env_db for_env_db_tbl for_env_db_tbl_col_idx upd_idxs_type
%type <n> upd_idxs_node node_types for_node index index_method index_ref
%type <i> text_command
%type <n> qualify_expr owner_table qualified qualify_cond qualify_exp simple_qualify_exp
%type <n> construct_qual qvlid_qual qualify_col qualify_col_ref join_expr extract_for
%type <n> extract_target extract_criteria extract_option partition_into partition_by partition_in
%type <i> join_from extract_dbtype extract_by
%type <n> create_environment environment_option_opt environment_option_list environment_option
%type <n> environment_node_opt environment_node_list environment_node environment_node_option
%type <n> connection_string create_database database_option_type_opt database_option_type_list
%type <n> database_option_type database_option_list database_option database_node_list
%type <n> database_node_option_type database_node_option_list database_node_option
%type <n> database_node_updates_list database_node_updates create_segment segment_as
%type <n> if_exists attach_database
%type <i> database_type database_subtype segment_type
%type <n> create_table table_option_opt table_option table_node_opt table_node_list
%type <n> table_node_option_opt table_node_option_list table_node_option
%type <n> table_node_update_option_list table_node_update_option base_table_element_opt
%type <n> base_table_element_commalist base_table_element base_table_column_def column_info
%type <n> data_type column_option_opt column_option_list column_option default_def literal
%type <n> niladic_function_ref column_constraint_def column_index_def base_table_constraint_def
%type <n> constraint_ref references_def references_option_opt references_option_list
%type <n> references_option base_table_index_def create_index index_column_commalist
%type <n> index_column_substring index_option_opt index_option_list index_option
%type <i> table_temporary_opt table_temporary data_caching index_maintenance index_type
%type <i> candidate_constraint_type
%type <n> zuvo_node zuvo_instance zuvo_qvlid zuvo_values environment database domain
%type <n> qvlid_column_ref opt_column_ref signed_scale position numeric quoted_string string
%type <n> zuvo_column_commalist database_commalist table_commalist column_ref_commalist
%type <n> node_commalist case_when_clause_list case2_when_clause_list
%type <n> generic_scalar_func case_operation case_when_clause case2_when_clause decode_operation
%type <n> decode_list decode_item external_func extract_func extract_field
%type <n> status_func ifnull_func greatest_func least_func odbc_system_func
%type <n> generic_cast_func numeric_cast_func character_cast_func bit_cast_func
%type <n> datetime_cast_func interval_cast_func numeric_data_type num_datatype_lgth
%type <n> character_data_type bit_data_type datetime_data_type time_data_type interval_data_type
%type <n> convert_func odbc_convert_func odbc_sql_datatype ss_convert_func ss_datatype
%type <n> ss_convert_lgth ss_convert_style to_number_func to_date_func string_arg
%type <n> ora_datetime_func datetime_scalar_func numeric_scalar_func bit_length_func
%type <n> character_length_func octet_length_func position_func instr_func column_length_func
%type <n> data_length_func modulus_func round_func trunc_func ceiling_func floor_func abs_func
%type <n> power_func div_func log_func pi_func unary_math_func random_func sequence_func
%type <n> seq_name score_func cmp_dates_func distance_func distance_varg
%type <n> odbc_numeric_func character_scalar_func substring_exp fold_function one_string_func
%type <n> soundex_func repeat_func chr_func getenv_func quote_value_func base_func
%type <n> substring_function trim_function trim_ltb pad_function replace_func overlay_func
%type <n> translate_func regexp_position_func regexp_replace_func regexp_substring_func
%type <n> regexp_more lookup_func xml_func hilit_kwds_func hilit_crit_func strip_sql_func
%type <n> string_function odbc_string_func calc_date_func date_arg date_val odbc_datetime_func
%type <n> odbc_date_part
%type <i> float_data_type unary_math_word one_string_word pad_word

%printer { dlp_yy_trace_text(yyscanner, &@$, $$); } <s>
%printer { dl_otrace_msg(2048, "%ld", $$); } <i>
%printer { dlp_yy_trace_node(yyscanner, &@$, $$); } <n>

%start parse

%%

/* ---- Statements: the start rules store the tree ---- */

parse:
    select_stmt       { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | kt_select_clause  { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | kt_from_clause    { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | kt_where_clause   { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | acq_rel_conn_stmt { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | apply_stmt        { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | assign_stmt       { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | attach_stmt       { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | close_stmt        { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | command_stmt      { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | connect_stmt      { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | convert_stmt      { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | create_stmt       { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | delete_stmt       { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | deleteindex_stmt  { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | detach_stmt       { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | discard_stmt      { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | disconnect_stmt   { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | drop_stmt         { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | explain_stmt      { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | export_stmt       { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | extract_stmt      { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | helper_stmt       { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | index_stmt        { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | insert_stmt       { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | insertindex_stmt  { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | install_stmt      { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | join_stmt         { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | load_stmt         { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | open_stmt         { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | partition_stmt    { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | qualify_stmt      { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | remove_stmt       { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | set_stmt          { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | setenv_stmt       { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | start_stmt        { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | stop_stmt         { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | update_stmt       { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | updateindex_stmt  { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | version_stmt      { dlp_yyget_extra(yyscanner)->treetop = $1; }
  ;

/* ---- Queries, set operations and joins ---- */

select_stmt:
    nonjoin_table_exp order_by for_update zuvo_cursor zuvo_with
      { $$ = dlp_yy_tail(yyscanner, $1, $2, $3, $4, $5); }
  | LEX_RW_SELECT LEX_SSROWCOUNT zuvo_cursor zuvo_with
      {
        dl_node_t* tail = ($3 || $4) ? NODE(DLP_RW_CURSOR, $3, $4) : nullptr;
        dl_node_t* item = NODE(DLP_RW_AS, NAMED("$EXPECTED_COUNT"), NAMED("ROWCOUNT"));
        $$ = NODE(DLP_RW_SELECT, item, NODE(DLP_RW_FROM, NAMED("$EXPLAIN_PLAN_SUMMARY"), tail));
      }
  ;

order_by:
    %empty                                      { $$ = nullptr; }
  | LEX_RW_ORDER LEX_RW_BY order_item_commalist { $$ = NODE(DLP_RW_ORDER, $3, nullptr); }
  ;

for_update:
    %empty                   { $$ = nullptr; }
  | LEX_RW_FOR LEX_RW_UPDATE { $$ = BARE(DLP_RW_UPDATE); }
  ;

table_exp:
    join_table_exp     { $$ = $1; }
  | nonjoin_table_exp  { $$ = $1; }
  ;

join_table_exp:
    table_ref LEX_RW_JOIN table_ref LEX_RW_ON cond_exp
      { $$ = NODE(DLP_INNERJOIN, LIST($1, $3), NODE(DLP_RW_ON, $5, nullptr)); }
  | table_ref LEX_RW_JOIN table_ref LEX_RW_USING '(' column_commalist ')'
      { $$ = NODE(DLP_INNERJOIN, LIST($1, $3), NODE(DLP_RW_USING, $6, nullptr)); }
  | table_ref join_type LEX_RW_JOIN table_ref LEX_RW_ON cond_exp
      { $$ = NODE($2, LIST($1, $4), NODE(DLP_RW_ON, $6, nullptr)); }
  | table_ref join_type LEX_RW_JOIN table_ref LEX_RW_USING '(' column_commalist ')'
      { $$ = NODE($2, LIST($1, $4), NODE(DLP_RW_USING, $7, nullptr)); }
  | table_ref LEX_UNIONJOIN table_reference
      { $$ = NODE(DLP_UNIONJOIN, LIST($1, $3), nullptr); }
  | table_ref LEX_RW_NATURAL LEX_RW_JOIN table_reference
      { $$ = NODE(DLP_NATURALJOIN, LIST($1, $4), nullptr); }
  | table_ref LEX_RW_NATURAL join_type LEX_RW_JOIN table_reference
      {
        int n = $3 == DLP_LEFTJOIN    ? DLP_NATLEFTJOIN
              : $3 == DLP_RIGHTJOIN   ? DLP_NATRIGHTJOIN
              : $3 == DLP_FULLJOIN    ? DLP_NATFULLJOIN
                                      : DLP_NATINNERJOIN;
        $$ = NODE(n, LIST($1, $5), nullptr);
      }
  | table_ref LEX_RW_CROSS LEX_RW_JOIN table_reference
      { $$ = NODE(DLP_CROSSJOIN, LIST($1, $4), nullptr); }
  | '(' join_table_exp ')'               { $$ = $2; }
  | odbc_outerjoin join_table_exp '}'    { $$ = $2; }
  ;

odbc_outerjoin:
    LEX_ODBCOJ  { dlp_yy_dialect(yyscanner, DLP_SYNTAX_ODBC); }
  ;

table_ref:
    table_reference  { $$ = $1; }
  | join_table_exp   { $$ = $1; }
  ;

table_reference:
    table                                  { $$ = $1; }
  | table identifier                       { $$ = NODE(DLP_RW_AS, $1, $2); }
  | table LEX_RW_AS identifier             { $$ = NODE(DLP_RW_AS, $1, $3); }
  | table identifier '(' column_commalist ')'
      { $$ = NODE(DLP_COLUMNS, NODE(DLP_RW_AS, $1, $2), $4); }
  | table LEX_RW_AS identifier '(' column_commalist ')'
      { $$ = NODE(DLP_COLUMNS, NODE(DLP_RW_AS, $1, $3), $5); }
  | '(' table_exp ')'                      { $$ = $2; }
  | '(' table_exp ')' identifier           { $$ = NODE(DLP_RW_AS, $2, $4); }
  | '(' table_exp ')' LEX_RW_AS identifier { $$ = NODE(DLP_RW_AS, $2, $5); }
  | '(' table_exp ')' '(' column_commalist ')'
      { $$ = NODE(DLP_COLUMNS, $2, $5); }
  | '(' table_exp ')' identifier '(' column_commalist ')'
      { $$ = NODE(DLP_COLUMNS, NODE(DLP_RW_AS, $2, $4), $6); }
  | '(' table_exp ')' LEX_RW_AS identifier '(' column_commalist ')'
      { $$ = NODE(DLP_COLUMNS, NODE(DLP_RW_AS, $2, $5), $7); }
  ;

join_type:
    LEX_RW_INNER               { $$ = DLP_INNERJOIN; }
  | LEX_RW_LEFT                { $$ = DLP_LEFTJOIN; }
  | LEX_RW_RIGHT               { $$ = DLP_RIGHTJOIN; }
  | LEX_RW_FULL                { $$ = DLP_FULLJOIN; }
  | LEX_RW_LEFT LEX_RW_OUTER   { $$ = DLP_LEFTJOIN; }
  | LEX_RW_RIGHT LEX_RW_OUTER  { $$ = DLP_RIGHTJOIN; }
  | LEX_RW_FULL LEX_RW_OUTER   { $$ = DLP_FULLJOIN; }
  ;

nonjoin_table_exp:
    nonjoin_table_term  { $$ = $1; }
  | table_exp table_exp_qual table_term
      { $$ = SETOP($2, $1, $3); }
  | table_exp table_exp_qual LEX_RW_ALL table_term
      { $$ = NODE($2, SETOP(DLP_RW_ALL, $1, $4), nullptr); }
  | table_exp table_exp_qual LEX_RW_CORRESPONDING table_term
      { $$ = NODE(DLP_RW_CORRESPONDING, SETOP($2, $1, $4), nullptr); }
  | table_exp table_exp_qual LEX_RW_CORRESPONDING LEX_RW_BY '(' column_commalist ')' table_term
      { $$ = NODE(DLP_RW_CORRESPONDING, SETOP($2, $1, $8), $6); }
  | table_exp table_exp_qual LEX_RW_ALL LEX_RW_CORRESPONDING table_term
      { $$ = NODE(DLP_RW_CORRESPONDING, NODE($2, SETOP(DLP_RW_ALL, $1, $5), nullptr), nullptr); }
  | table_exp table_exp_qual LEX_RW_ALL LEX_RW_CORRESPONDING LEX_RW_BY '(' column_commalist ')'
      table_term
      { $$ = NODE(DLP_RW_CORRESPONDING, NODE($2, SETOP(DLP_RW_ALL, $1, $9), nullptr), $7); }
  ;

table_exp_qual:
    LEX_RW_UNION   { $$ = DLP_RW_UNION; }
  | LEX_RW_EXCEPT  { $$ = DLP_RW_EXCEPT; }
  | LEX_RW_MINUS   { $$ = DLP_RW_EXCEPT; }
  ;

nonjoin_table_term:
    nonjoin_table_primary  { $$ = $1; }
  | table_term LEX_RW_INTERSECT table_primary
      { $$ = SETOP(DLP_RW_INTERSECT, $1, $3); }
  | table_term LEX_RW_INTERSECT LEX_RW_ALL table_primary
      { $$ = NODE(DLP_RW_INTERSECT, SETOP(DLP_RW_ALL, $1, $4), nullptr); }
  | table_term LEX_RW_INTERSECT LEX_RW_CORRESPONDING table_primary
      { $$ = NODE(DLP_RW_CORRESPONDING, SETOP(DLP_RW_INTERSECT, $1, $4), nullptr); }
  | table_term LEX_RW_INTERSECT LEX_RW_CORRESPONDING LEX_RW_BY '(' column_commalist ')'
      table_primary
      { $$ = NODE(DLP_RW_CORRESPONDING, SETOP(DLP_RW_INTERSECT, $1, $8), $6); }
  | table_term LEX_RW_INTERSECT LEX_RW_ALL LEX_RW_CORRESPONDING table_primary
      {
        $$ = NODE(DLP_RW_CORRESPONDING,
                  NODE(DLP_RW_INTERSECT, SETOP(DLP_RW_ALL, $1, $5), nullptr), nullptr);
      }
  | table_term LEX_RW_INTERSECT LEX_RW_ALL LEX_RW_CORRESPONDING LEX_RW_BY '(' column_commalist ')'
      table_primary
      {
        $$ = NODE(DLP_RW_CORRESPONDING,
                  NODE(DLP_RW_INTERSECT, SETOP(DLP_RW_ALL, $1, $9), nullptr), $7);
      }
  ;

table_term:
    nonjoin_table_term  { $$ = $1; }
  | join_table_exp      { $$ = $1; }
  ;

table_primary:
    nonjoin_table_primary  { $$ = $1; }
  | join_table_exp         { $$ = $1; }
  ;

nonjoin_table_primary:
    LEX_RW_TABLE table             { $$ = NODE(DLP_RW_TABLE, $2, nullptr); }
  | table_constructor              { $$ = $1; }
  | select_exp_base                { $$ = $1; }
  | '(' nonjoin_table_exp ')'      { $$ = $2; }
  ;

table_constructor:
    LEX_RW_VALUES row_constructor_commalist  { $$ = NODE(DLP_RW_VALUES, $2, nullptr); }
  ;

row_constructor:
    scalar_exp                         { $$ = $1; }
  | '(' scalar_exp_commareqlist ')'    { $$ = $2; }
  ;

select_exp_base:
    LEX_RW_SELECT select_clause into_clause from_select order_by
      {
        dl_node_t* rest = dlp_yy_append($4, $5);
        if ($3) rest = NODE(DLP_RW_INTO, $3, rest);
        $$ = NODE(DLP_RW_SELECT, $2, rest);
      }
  ;

from_select:
    LEX_RW_FROM table_ref_commalist
      { $$ = NODE(DLP_RW_FROM, $2, nullptr); }
  | LEX_RW_FROM table_ref_commalist LEX_RW_WHERE cond_exp
      { $$ = NODE(DLP_RW_FROM, $2, NODE(DLP_RW_WHERE, $4, nullptr)); }
  | LEX_RW_FROM table_ref_commalist LEX_RW_WHERE cond_exp LEX_RW_GROUP LEX_RW_BY
      scalar_exp_commalist
      {
        $$ = NODE(DLP_RW_FROM, $2, NODE(DLP_RW_WHERE, $4, NODE(DLP_RW_GROUP, $7, nullptr)));
      }
  | LEX_RW_FROM table_ref_commalist LEX_RW_WHERE cond_exp LEX_RW_HAVING cond_exp
      {
        $$ = NODE(DLP_RW_FROM, $2, NODE(DLP_RW_WHERE, $4, NODE(DLP_RW_HAVING, $6, nullptr)));
      }
  | LEX_RW_FROM table_ref_commalist LEX_RW_WHERE cond_exp LEX_RW_GROUP LEX_RW_BY
      scalar_exp_commalist LEX_RW_HAVING cond_exp
      {
        dl_node_t* having = NODE(DLP_RW_HAVING, $9, nullptr);
        $$ = NODE(DLP_RW_FROM, $2, NODE(DLP_RW_WHERE, $4, NODE(DLP_RW_GROUP, $7, having)));
      }
  | LEX_RW_FROM table_ref_commalist LEX_RW_GROUP LEX_RW_BY scalar_exp_commalist
      { $$ = NODE(DLP_RW_FROM, $2, NODE(DLP_RW_GROUP, $5, nullptr)); }
  | LEX_RW_FROM table_ref_commalist LEX_RW_GROUP LEX_RW_BY scalar_exp_commalist
      LEX_RW_HAVING cond_exp
      {
        $$ = NODE(DLP_RW_FROM, $2, NODE(DLP_RW_GROUP, $5, NODE(DLP_RW_HAVING, $7, nullptr)));
      }
  | LEX_RW_FROM table_ref_commalist LEX_RW_HAVING cond_exp
      { $$ = NODE(DLP_RW_FROM, $2, NODE(DLP_RW_HAVING, $4, nullptr)); }
  ;

/* ---- Select clause, row limits, INTO and select items ---- */

select_clause:
    select_item_commalist                          { $$ = $1; }
  | select_sample select_item_commalist            { $$ = dlp_yy_append($1, $2); }
  | select_sample select_qual select_item_commalist
      { $$ = dlp_yy_append($1, NODE($2, $3, nullptr)); }
  | select_qual select_item_commalist              { $$ = NODE($1, $2, nullptr); }
  ;

select_sample:
    select_limit                { $$ = $1; }
  | select_limit sample_clause  { $$ = dlp_yy_append($1, $2); }
  | sample_clause               { $$ = $1; }
  ;

select_limit:
    top_clause               { $$ = $1; }
  | top_clause skip_clause   { $1->right.np = $2; $$ = $1; }
  | random_clause            { $$ = $1; }
  | every_clause             { $$ = $1; }
  | every_clause skip_clause { $1->right.np = $2; $$ = $1; }
  | skip_clause              { $$ = $1; }
  ;

top_clause:
    LEX_RW_TOP integer                   { $$ = NODE(DLP_RW_TOP, COUNTED($2), nullptr); }
  | LEX_RW_TOP '(' integer ')'           { $$ = NODE(DLP_RW_TOP, COUNTED($3), nullptr); }
  | LEX_RW_TOP integer '%'               { $$ = NODE(DLP_RW_TOP, PERCENT($2), nullptr); }
  | LEX_RW_TOP '(' integer '%' ')'       { $$ = NODE(DLP_RW_TOP, PERCENT($3), nullptr); }
  | LEX_RW_TOP float '%'                 { $$ = NODE(DLP_RW_TOP, PERCENT($2), nullptr); }
  | LEX_RW_TOP '(' float '%' ')'         { $$ = NODE(DLP_RW_TOP, PERCENT($3), nullptr); }
  ;

random_clause:
    LEX_RW_RANDOM integer
      { $$ = RANDOMLY(nullptr, COUNTED($2)); }
  | LEX_RW_RANDOM '(' integer ')'
      { $$ = RANDOMLY(nullptr, COUNTED($3)); }
  | LEX_RW_RANDOM integer '%'
      { $$ = RANDOMLY(nullptr, PERCENT($2)); }
  | LEX_RW_RANDOM '(' integer '%' ')'
      { $$ = RANDOMLY(nullptr, PERCENT($3)); }
  | LEX_RW_RANDOM float '%'
      { $$ = RANDOMLY(nullptr, PERCENT($2)); }
  | LEX_RW_RANDOM '(' float '%' ')'
      { $$ = RANDOMLY(nullptr, PERCENT($3)); }
  | LEX_RW_RANDOM '(' integer ',' random_seed ')'
      { $$ = RANDOMLY($5, COUNTED($3)); }
  | LEX_RW_RANDOM '(' integer '%' ',' random_seed ')'
      { $$ = RANDOMLY($6, PERCENT($3)); }
  | LEX_RW_RANDOM '(' float '%' ',' random_seed ')'
      { $$ = RANDOMLY($6, PERCENT($3)); }
  ;

random_seed:
    integer  { $$ = $1; }
  ;

every_clause:
    LEX_RW_EVERY integer          { $$ = NODE(DLP_RW_EVERY, $2, nullptr); }
  | LEX_RW_EVERY '(' integer ')'  { $$ = NODE(DLP_RW_EVERY, $3, nullptr); }
  ;

skip_clause:
    LEX_RW_SKIP integer           { $$ = NODE(DLP_RW_SKIP, $2, nullptr); }
  | LEX_RW_SKIP '(' integer ')'   { $$ = NODE(DLP_RW_SKIP, $3, nullptr); }
  ;

sample_clause:
    LEX_RW_SAMPLE '(' lit_string ')'
      { $$ = NODE(DLP_RW_SAMPLE, LIST(LIST($3, nullptr), nullptr), nullptr); }
  | LEX_RW_SAMPLE '(' lit_string ',' lit_string ')'
      { $$ = NODE(DLP_RW_SAMPLE, LIST(LIST($3, $5), nullptr), nullptr); }
  | LEX_RW_SAMPLE '(' lit_string ',' lit_string ',' integer ')'
      { $$ = NODE(DLP_RW_SAMPLE, LIST(LIST($3, $5), $7), nullptr); }
  | LEX_RW_SAMPLE '(' lit_string ',' ',' integer ')'
      { $$ = NODE(DLP_RW_SAMPLE, LIST(LIST($3, nullptr), $6), nullptr); }
  ;

select_qual:
    LEX_RW_ALL       { $$ = DLP_RW_ALL; }
  | LEX_RW_DISTINCT  { $$ = DLP_RW_DISTINCT; }
  ;

into_clause:
    %empty  { $$ = nullptr; }
  | LEX_RW_INTO table table_physical zuvo_with
      { $$ = NODE(DLP_RW_PHYSICAL, $2, NODE(DLP_RW_WITH, $3, $4)); }
  ;

table_physical:
    %empty                        { $$ = nullptr; }
  | LEX_RW_PHYSICAL identifier    { $$ = $2; }
  ;

kt_select_clause:
    LEX_RW_KT_SELECT select_item_commalist kt_clause_on_with
      { $$ = NODE(DLP_RW_SELECT, $2, $3); }
  | LEX_RW_KT_SELECT LEX_RW_ALL select_item_commalist kt_clause_on_with
      { $$ = NODE(DLP_RW_SELECT, $3, $4); }
  | LEX_RW_KT_SELECT LEX_RW_DISTINCT select_item_commalist kt_clause_on_with
      { $$ = NODE(DLP_RW_SELECT, NODE(DLP_RW_DISTINCT, $3, nullptr), $4); }
  ;

kt_from_clause:
    LEX_RW_KT_FROM table_ref_commalist kt_clause_on_with  { $$ = NODE(DLP_RW_FROM, $2, $3); }
  ;

/* A condition of its own (directives, test scripts) may be a bare value,
 * which the predicate compiler tests for truth. */
kt_where_clause:
    LEX_RW_KT_WHERE cond_exp kt_clause_on_with  { $$ = NODE(DLP_RW_WHERE, $2, $3); }
  | LEX_RW_KT_WHERE scalar_exp kt_clause_on_with
      { $$ = NODE(DLP_RW_WHERE, $2, $3); }
  | LEX_RW_KT_WHERE LEX_RW_NOT scalar_exp kt_clause_on_with
      { $$ = NODE(DLP_RW_WHERE, NODE(DLP_RW_NOT, $3, nullptr), $4); }
  ;

kt_clause_on_with:
    %empty                       { $$ = nullptr; }
  | kt_clause_on                 { $$ = NODE(DLP_RW_CURSOR, $1, nullptr); }
  | kt_clause_with               { $$ = NODE(DLP_RW_CURSOR, nullptr, $1); }
  | kt_clause_on kt_clause_with  { $$ = NODE(DLP_RW_CURSOR, $1, $2); }
  ;

kt_clause_on:
    LEX_RW_ON integer                { $$ = $2; }
  | LEX_RW_ON LEX_RW_CURSOR integer  { $$ = $3; }
  ;

kt_clause_with:
    LEX_RW_WITH LEX_OPTIONS  { $$ = LEAF(DLP_WITH_OPTIONS, $2); }
  ;

select_item:
    item                        { $$ = $1; }
  | item item_alias             { $$ = NODE(DLP_RW_AS, $1, $2); }
  | item LEX_RW_AS item_alias   { $$ = NODE(DLP_RW_AS, $1, $3); }
  | select_star                 { $$ = $1; }
  | zuvo_identifier '.' select_star
      { $$ = NODE($2, $1, $3); }
  | zuvo_identifier '.' zuvo_identifier '.' select_star
      { $$ = NODE($4, NODE($2, $1, $3), $5); }
  | zuvo_identifier '.' zuvo_identifier '.' zuvo_identifier '.' select_star
      { $$ = NODE($6, NODE($4, NODE($2, $1, $3), $5), $7); }
  ;

item:
    scalar_exp     { $$ = $1; }
  | context_func   { $$ = $1; }
  | retrfile_func  { $$ = $1; }
  ;

item_alias:
    identifier  { $$ = $1; }
  | lit_string  { $1->op = DLP_IDSTRING; $$ = $1; }
  ;

context_func:
    LEX_CONTEXT                   { $$ = BARE(DLP_CONTEXT); }
  | LEX_CONTEXT '(' ')'           { $$ = BARE(DLP_CONTEXT); }
  | LEX_CONTEXT '(' scalar_exp ')'
      { $$ = SLOTS(DLP_CONTEXT, 3, $3, nullptr, nullptr, nullptr); }
  | LEX_CONTEXT '(' scalar_exp ',' scalar_exp ')'
      { $$ = SLOTS(DLP_CONTEXT, 3, $3, $5, nullptr, nullptr); }
  | LEX_CONTEXT '(' scalar_exp ',' scalar_exp ',' scalar_exp ')'
      { $$ = SLOTS(DLP_CONTEXT, 3, $3, $5, $7, nullptr); }
  | LEX_CONTEXT '(' ',' scalar_exp ')'
      { $$ = SLOTS(DLP_CONTEXT, 3, nullptr, $4, nullptr, nullptr); }
  | LEX_CONTEXT '(' ',' scalar_exp ',' scalar_exp ')'
      { $$ = SLOTS(DLP_CONTEXT, 3, nullptr, $4, $6, nullptr); }
  | LEX_CONTEXT '(' scalar_exp ',' ',' scalar_exp ')'
      { $$ = SLOTS(DLP_CONTEXT, 3, $3, nullptr, $6, nullptr); }
  | LEX_CONTEXT '(' ',' ',' scalar_exp ')'
      { $$ = SLOTS(DLP_CONTEXT, 3, nullptr, nullptr, $5, nullptr); }
  ;

retrfile_func:
    LEX_RETRIEVE_FILE '(' scalar_exp ')'
      { $$ = SLOTS(DLP_RETRIEVE_FILE, 4, $3, nullptr, nullptr, nullptr); }
  | LEX_RETRIEVE_FILE '(' scalar_exp ',' lit_string ')'
      { $$ = SLOTS(DLP_RETRIEVE_FILE, 4, $3, $5, nullptr, nullptr); }
  | LEX_RETRIEVE_FILE '(' scalar_exp ',' lit_string ',' lit_integer ')'
      { $$ = SLOTS(DLP_RETRIEVE_FILE, 4, $3, $5, $7, nullptr); }
  | LEX_RETRIEVE_FILE '(' scalar_exp ',' lit_string ',' opt_lit_integer ',' lit_string ')'
      { $$ = SLOTS(DLP_RETRIEVE_FILE, 4, $3, $5, $7, $9); }
  | LEX_RETRIEVE_FILE '(' scalar_exp ',' ',' ',' lit_string ')'
      { $$ = SLOTS(DLP_RETRIEVE_FILE, 4, $3, nullptr, nullptr, $7); }
  ;

/* ---- Conditions and predicates ---- */

cond_exp:
    cond_term                    { $$ = $1; }
  | cond_exp LEX_RW_OR cond_term { $$ = NODE(DLP_RW_OR, $1, $3); }
  ;

cond_term:
    cond_factor                       { $$ = $1; }
  | cond_term LEX_RW_AND cond_factor  { $$ = NODE(DLP_RW_AND, $1, $3); }
  ;

cond_factor:
    cond_test             { $$ = $1; }
  | LEX_RW_NOT cond_test  { $$ = NODE(DLP_RW_NOT, $2, nullptr); }
  ;

cond_test:
    cond_primary                                    { $$ = $1; }
  | cond_primary LEX_RW_IS cond_boolean             { $$ = NODE(DLP_RW_IS, $1, $3); }
  | cond_primary LEX_RW_IS LEX_RW_NOT cond_boolean  { $$ = NODE(DLP_ISNOT, $1, $4); }
  ;

cond_primary:
    simple_cond       { $$ = $1; }
  | '(' cond_exp ')'  { $$ = $2; }
  ;

cond_boolean:
    LEX_RW_TRUE     { $$ = BARE(DLP_RW_TRUE); }
  | LEX_RW_FALSE    { $$ = BARE(DLP_RW_FALSE); }
  | LEX_RW_UNKNOWN  { $$ = BARE(DLP_RW_UNKNOWN); }
  ;

simple_cond:
    comparison_cond   { $$ = $1; }
  | between_cond      { $$ = $1; }
  | like_cond         { $$ = $1; }
  | in_cond           { $$ = $1; }
  | match_cond        { $$ = $1; }
  | all_or_any_cond   { $$ = $1; }
  | exists_cond       { $$ = $1; }
  | unique_cond       { $$ = $1; }
  | overlaps_cond     { $$ = $1; }
  | is_cond           { $$ = $1; }
  | contains_cond     { $$ = $1; }
  | regexp_like_cond  { $$ = $1; }
  | isinfinite_cond   { $$ = $1; }
  | isnan_cond        { $$ = $1; }
  ;

comparison_cond:
    row_constructor comparison_operator row_constructor  { $$ = NODE($2, $1, $3); }
  | zuvo_comparison                                      { $$ = $1; }
  ;

comparison_operator:
    LEX_EQ  { $$ = DLP_EQ; }
  | LEX_NE  { $$ = DLP_NE; }
  | LEX_LT  { $$ = DLP_LT; }
  | LEX_LE  { $$ = DLP_LE; }
  | LEX_GT  { $$ = DLP_GT; }
  | LEX_GE  { $$ = DLP_GE; }
  | LEX_RW_IS LEX_RW_DISTINCT LEX_RW_FROM             { $$ = DLP_ISDISTINCTFROM; }
  | LEX_RW_IS LEX_RW_NOT LEX_RW_DISTINCT LEX_RW_FROM  { $$ = DLP_ISNOTDISTINCTFROM; }
  ;

zuvo_comparison:
    row_constructor LEX_EQ zuvo_pred  { $$ = NODE(DLP_EQ, $1, $3); }
  | row_constructor LEX_NE zuvo_pred  { $$ = NODE(DLP_NE, $1, $3); }
  ;

between_cond:
    row_constructor LEX_RW_BETWEEN row_constructor LEX_RW_AND row_constructor
      { $$ = NODE(DLP_RW_BETWEEN, $1, NODE(DLP_RW_AND, $3, $5)); }
  | row_constructor LEX_RW_NOT LEX_RW_BETWEEN row_constructor LEX_RW_AND row_constructor
      { $$ = NODE(DLP_NOTBET, $1, NODE(DLP_RW_AND, $4, $6)); }
  ;

like_cond:
    generic_cs_exp LEX_RW_LIKE like_mask_escape   { $$ = NODE(DLP_RW_LIKE, $1, $3); }
  | generic_cs_exp LEX_RW_ILIKE like_mask_escape  { $$ = NODE(DLP_RW_ILIKE, $1, $3); }
  | generic_cs_exp LEX_NOTLIKE like_mask_escape   { $$ = NODE(DLP_NOTLIKE, $1, $3); }
  | generic_cs_exp LEX_NOTILIKE like_mask_escape  { $$ = NODE(DLP_NOTILIKE, $1, $3); }
  ;

like_mask_escape:
    generic_cs_exp                                      { $$ = $1; }
  | generic_cs_exp LEX_RW_ESCAPE generic_cs_exp         { $$ = NODE(DLP_RW_ESCAPE, $1, $3); }
  | generic_cs_exp '{' LEX_RW_ESCAPE generic_cs_exp '}' { $$ = NODE(DLP_RW_ESCAPE, $1, $4); }
  ;

in_cond:
    in_cond_row_const LEX_RW_IN in_cond_exp  { $$ = NODE(DLP_RW_IN, $1, $3); }
  | in_cond_row_const LEX_NOTIN in_cond_exp  { $$ = NODE(DLP_NOTIN, $1, $3); }
  ;

in_cond_row_const:
    scalar_exp                       { $$ = $1; }
  | '(' scalar_exp_commareqlist ')'  { $$ = $2; }
  ;

in_cond_exp:
    '(' scalar_exp_commalist ')'  { $$ = $2; }
  | '(' select_exp_base ')'       { $$ = $2; }
  | '(' in_cond_union ')'         { $$ = $2; }
  | zuvo_pred                     { $$ = $1; }
  | segment_func                  { $$ = $1; }
  ;

in_cond_union:
    select_exp_base table_exp_qual select_exp_base
      { $$ = SETOP($2, $1, $3); }
  | select_exp_base table_exp_qual LEX_RW_ALL select_exp_base
      { $$ = NODE($2, SETOP(DLP_RW_ALL, $1, $4), nullptr); }
  | select_exp_base LEX_RW_INTERSECT select_exp_base
      { $$ = SETOP(DLP_RW_INTERSECT, $1, $3); }
  | select_exp_base LEX_RW_INTERSECT LEX_RW_ALL select_exp_base
      { $$ = NODE(DLP_RW_INTERSECT, SETOP(DLP_RW_ALL, $1, $4), nullptr); }
  | in_cond_union table_exp_qual select_exp_base
      { $$ = SETOP($2, $1, $3); }
  | in_cond_union table_exp_qual LEX_RW_ALL select_exp_base
      { $$ = NODE($2, SETOP(DLP_RW_ALL, $1, $4), nullptr); }
  | in_cond_union LEX_RW_INTERSECT select_exp_base
      { $$ = SETOP(DLP_RW_INTERSECT, $1, $3); }
  | in_cond_union LEX_RW_INTERSECT LEX_RW_ALL select_exp_base
      { $$ = NODE(DLP_RW_INTERSECT, SETOP(DLP_RW_ALL, $1, $4), nullptr); }
  ;

zuvo_pred:
    LEX_QVLID  { $$ = BARE(DLP_QVLID); }
  | LEX_VALUES { $$ = SLOTS(DLP_VALUES, 4, nullptr, nullptr, nullptr, nullptr); }
  | LEX_VALUES '(' integer ')'
      { $$ = SLOTS(DLP_VALUES, 4, $3, nullptr, nullptr, nullptr); }
  | LEX_VALUES '(' opt_integer ',' lit_string ')'
      { $$ = SLOTS(DLP_VALUES, 4, $3, $5, nullptr, nullptr); }
  | LEX_VALUES '(' opt_integer ',' lit_string ',' lit_integer ')'
      { $$ = SLOTS(DLP_VALUES, 4, $3, $5, $7, nullptr); }
  | LEX_VALUES '(' opt_integer ',' lit_string ',' opt_lit_integer ',' lit_string ')'
      { $$ = SLOTS(DLP_VALUES, 4, $3, $5, $7, $9); }
  | LEX_VALUES '(' opt_integer ',' ',' ',' lit_string ')'
      { $$ = SLOTS(DLP_VALUES, 4, $3, nullptr, nullptr, $7); }
  ;

segment_func:
    LEX_SEGMENT '(' identifier ')'                 { $$ = NODE(DLP_SEGMENT, $3, nullptr); }
  | LEX_SEGMENT '(' identifier ',' lit_string ')'  { $$ = NODE(DLP_SEGMENT, $3, $5); }
  | LEX_SEGMENT '(' lit_string ')'                 { $$ = NODE(DLP_SEGMENT, $3, nullptr); }
  | LEX_SEGMENT '(' lit_string ',' lit_string ')'  { $$ = NODE(DLP_SEGMENT, $3, $5); }
  ;

match_cond:
    row_constructor LEX_RW_MATCH '(' table_exp ')'
      { $$ = NODE(DLP_RW_MATCH, $1, $4); }
  | row_constructor LEX_RW_MATCH LEX_RW_UNIQUE '(' table_exp ')'
      { $$ = NODE(DLP_RW_MATCH, $1, NODE(DLP_RW_UNIQUE, $5, nullptr)); }
  | row_constructor LEX_RW_MATCH LEX_RW_PARTIAL '(' table_exp ')'
      { $$ = NODE(DLP_RW_MATCH, $1, NODE(DLP_RW_PARTIAL, $5, nullptr)); }
  | row_constructor LEX_RW_MATCH LEX_RW_FULL '(' table_exp ')'
      { $$ = NODE(DLP_RW_MATCH, $1, NODE(DLP_RW_FULL, $5, nullptr)); }
  | row_constructor LEX_RW_MATCH LEX_RW_UNIQUE LEX_RW_PARTIAL '(' table_exp ')'
      { $$ = NODE(DLP_RW_MATCH, $1, NODE(DLP_UNIQPART, $6, nullptr)); }
  | row_constructor LEX_RW_MATCH LEX_RW_UNIQUE LEX_RW_FULL '(' table_exp ')'
      { $$ = NODE(DLP_RW_MATCH, $1, NODE(DLP_UNIQFULL, $6, nullptr)); }
  ;

all_or_any_cond:
    row_constructor comparison_operator LEX_RW_ALL '(' table_exp ')'
      { $$ = NODE($2, $1, NODE(DLP_RW_ALL, $5, nullptr)); }
  | row_constructor comparison_operator LEX_RW_ANY '(' table_exp ')'
      { $$ = NODE($2, $1, NODE(DLP_RW_ANY, $5, nullptr)); }
  | row_constructor comparison_operator LEX_RW_SOME '(' table_exp ')'
      { $$ = NODE($2, $1, NODE(DLP_RW_SOME, $5, nullptr)); }
  ;

exists_cond:
    LEX_RW_EXISTS '(' table_exp ')'  { $$ = NODE(DLP_RW_EXISTS, $3, nullptr); }
  ;

unique_cond:
    LEX_RW_UNIQUE '(' table_exp ')'  { $$ = NODE(DLP_RW_UNIQUE, $3, nullptr); }
  ;

overlaps_cond:
    scalar_exp_dbl_commalist LEX_RW_OVERLAPS scalar_exp_dbl_commalist
      { $$ = NODE(DLP_RW_OVERLAPS, $1, $3); }
  ;

is_cond:
    row_constructor LEX_RW_IS is_keyword            { $$ = NODE(DLP_RW_IS, $1, $3); }
  | row_constructor LEX_RW_IS LEX_RW_NOT is_keyword { $$ = NODE(DLP_ISNOT, $1, $4); }
  | LEX_RW_ISNULL '(' row_constructor ')'           { $$ = NODE(DLP_RW_IS, $3, BARE(DLP_RW_NULL)); }
  ;

is_keyword:
    LEX_RW_NULL     { $$ = BARE(DLP_RW_NULL); }
  | LEX_RW_TRUE     { $$ = BARE(DLP_RW_TRUE); }
  | LEX_RW_FALSE    { $$ = BARE(DLP_RW_FALSE); }
  | LEX_RW_UNKNOWN  { $$ = BARE(DLP_RW_UNKNOWN); }
  ;

contains_cond:
    LEX_CONTAINS '(' column_ref ',' criteria ')'
      { $$ = SLOTS(DLP_CONTAINS, 4, $3, $5, nullptr, nullptr); }
  | LEX_CONTAINS '(' column_ref ',' criteria ',' lit_string ')'
      { $$ = SLOTS(DLP_CONTAINS, 4, $3, $5, $7, nullptr); }
  | LEX_CONTAINS '(' column_ref ',' criteria ',' lit_string ',' lit_string ')'
      { $$ = SLOTS(DLP_CONTAINS, 4, $3, $5, $7, $9); }
  | LEX_CONTAINS '(' column_ref ',' criteria ',' ',' lit_string ')'
      { $$ = SLOTS(DLP_CONTAINS, 4, $3, $5, nullptr, $8); }
  ;

criteria:
    id_string        { $$ = $1; }
  | lit_string       { $$ = $1; }
  | bit_string       { $$ = $1; }
  | date_string      { $$ = $1; }
  | interval_string  { $$ = $1; }
  | integer          { $$ = $1; }
  | float            { $$ = $1; }
  ;

regexp_like_cond:
    LEX_REGEXP_LIKE '(' generic_cs_exp ',' generic_cs_exp ')'
      { $$ = NODE(DLP_REGEXP_LIKE, LIST($3, $5), nullptr); }
  | LEX_REGEXP_LIKE '(' generic_cs_exp ',' generic_cs_exp ',' lit_string ')'
      { $$ = NODE(DLP_REGEXP_LIKE, LIST($3, $5), $7); }
  ;

isinfinite_cond:
    LEX_RW_ISINFINITE '(' numeric_arg ')'  { $$ = NODE(DLP_RW_ISINFINITE, $3, nullptr); }
  ;

isnan_cond:
    LEX_RW_ISNAN '(' numeric_arg ')'  { $$ = NODE(DLP_RW_ISNAN, $3, nullptr); }
  ;

/* ---- Value expressions ---- */

scalar_exp:
    generic_exp           { $$ = $1; }
  | numeric_exp           { $$ = $1; }
  | character_string_exp  { $$ = $1; }
  | bit_string_exp        { $$ = $1; }
  | datetime_exp          { $$ = $1; }
  | interval_exp          { $$ = $1; }
  ;

generic_exp:
    column_ref              { $$ = $1; }
  | param_or_var            { $$ = $1; }
  | generic_aggregate_func  { $$ = $1; }
  | generic_scalar_func     { $$ = $1; }
  | '(' table_exp ')'       { $$ = $2; }
  | '(' generic_exp ')'     { $$ = $2; }
  ;

generic_cs_exp:
    generic_exp           { $$ = $1; }
  | character_string_exp  { $$ = $1; }
  ;

numeric_arg:
    numeric_exp  { $$ = $1; }
  | column_ref   { $$ = $1; }
  ;

numeric_exp:
    numeric_term                          { $$ = $1; }
  | numeric_exp '+' numeric_term          { $$ = NODE($2, $1, $3); }
  | numeric_exp '-' numeric_term          { $$ = NODE($2, $1, $3); }
  | numeric_exp '+' generic_exp           { $$ = NODE($2, $1, $3); }
  | numeric_exp '-' generic_exp           { $$ = NODE($2, $1, $3); }
  | generic_exp '+' numeric_term          { $$ = NODE($2, $1, $3); }
  | generic_exp '-' numeric_term          { $$ = NODE($2, $1, $3); }
  | generic_exp '+' generic_exp           { $$ = NODE($2, $1, $3); }
  | generic_exp '-' generic_exp           { $$ = NODE($2, $1, $3); }
  ;

numeric_term:
    numeric_factor                        { $$ = $1; }
  | numeric_term '*' numeric_factor       { $$ = NODE($2, $1, $3); }
  | numeric_term '/' numeric_factor       { $$ = NODE($2, $1, $3); }
  | numeric_term '%' numeric_factor       { $$ = NODE(DLP_RW_MOD, $1, $3); }
  | numeric_term '*' generic_exp          { $$ = NODE($2, $1, $3); }
  | numeric_term '/' generic_exp          { $$ = NODE($2, $1, $3); }
  | numeric_term '%' generic_exp          { $$ = NODE(DLP_RW_MOD, $1, $3); }
  | generic_exp '*' numeric_factor        { $$ = NODE($2, $1, $3); }
  | generic_exp '/' numeric_factor        { $$ = NODE($2, $1, $3); }
  | generic_exp '%' numeric_factor        { $$ = NODE(DLP_RW_MOD, $1, $3); }
  | generic_exp '*' generic_exp           { $$ = NODE($2, $1, $3); }
  | generic_exp '/' generic_exp           { $$ = NODE($2, $1, $3); }
  | generic_exp '%' generic_exp           { $$ = NODE(DLP_RW_MOD, $1, $3); }
  ;

numeric_factor:
    numeric_primary      { $$ = $1; }
  | '+' numeric_primary  { $$ = $2; }
  | '-' numeric_primary  { $$ = dlp_negative_number(yyscanner, $2); }
  | '+' generic_exp      { $$ = $2; }
  | '-' generic_exp      { $$ = NEGATED($2); }
  ;

numeric_primary:
    integer                 { $$ = $1; }
  | float                   { $$ = $1; }
  | spec_numeric_cols       { $$ = $1; }
  | numeric_aggregate_func  { $$ = $1; }
  | numeric_scalar_func     { $$ = $1; }
  | '(' numeric_exp ')'     { $$ = $2; }
  ;

spec_numeric_cols:
    LEX_CURRENT_ROW          { $$ = BARE(DLP_CURRENT_ROW); }
  | LEX_QUALIFYING_COUNT     { $$ = BARE(DLP_QUALIFYING_COUNT); }
  | LEX_PARENT_COUNT         { $$ = BARE(DLP_PARENT_COUNT); }
  | LEX_PREINTERSECT_COUNT   { $$ = BARE(DLP_PREINTERSECT_COUNT); }
  ;

character_string_exp:
    lit_string                                          { $$ = $1; }
  | user_function_ref                                   { $$ = $1; }
  | character_scalar_func                               { $$ = $1; }
  | '(' character_string_exp ')'                        { $$ = $2; }
  | character_string_exp LEX_CONCAT character_string_exp { $$ = NODE(DLP_CONCAT, $1, $3); }
  | character_string_exp LEX_CONCAT generic_exp          { $$ = NODE(DLP_CONCAT, $1, $3); }
  | generic_exp LEX_CONCAT character_string_exp          { $$ = NODE(DLP_CONCAT, $1, $3); }
  | generic_exp LEX_CONCAT generic_exp                   { $$ = NODE(DLP_CONCAT, $1, $3); }
  ;

user_function_ref:
    LEX_RW_USER          { $$ = BARE(DLP_RW_USER); }
  | LEX_RW_CURRENT_USER  { $$ = BARE(DLP_RW_CURRENT_USER); }
  | LEX_RW_SESSION_USER  { $$ = BARE(DLP_RW_SESSION_USER); }
  | LEX_RW_SYSTEM_USER   { $$ = BARE(DLP_RW_SYSTEM_USER); }
  ;

bit_string_exp:
    bit_string                               { $$ = $1; }
  | bit_cast_func                            { $$ = $1; }
  | '(' bit_string_exp ')'                   { $$ = $2; }
  | bit_string_exp LEX_CONCAT bit_string_exp { $$ = NODE(DLP_CONCAT, $1, $3); }
  | bit_string_exp LEX_CONCAT generic_exp    { $$ = NODE(DLP_CONCAT, $1, $3); }
  | generic_exp LEX_CONCAT bit_string_exp    { $$ = NODE(DLP_CONCAT, $1, $3); }
  ;

datetime_exp:
    datetime_term                      { $$ = $1; }
  | interval_exp '+' datetime_term     { $$ = NODE($2, $1, $3); }
  | datetime_exp '+' interval_term     { $$ = NODE($2, $1, $3); }
  | datetime_exp '-' interval_term     { $$ = NODE($2, $1, $3); }
  ;

datetime_term:
    datetime_primary                                       { $$ = $1; }
  | datetime_primary LEX_RW_AT LEX_RW_LOCAL
      { $$ = NODE(DLP_RW_AT, $1, BARE(DLP_RW_LOCAL)); }
  | datetime_primary LEX_RW_AT LEX_TIMEZONE interval_exp
      { $$ = NODE(DLP_RW_AT, $1, NODE(DLP_TIMEZONE, $4, nullptr)); }
  ;

datetime_primary:
    date_string              { $$ = $1; }
  | datetime_function_ref    { $$ = $1; }
  | datetime_scalar_func     { $$ = $1; }
  | '(' datetime_exp ')'     { $$ = $2; }
  ;

datetime_function_ref:
    LEX_RW_CURRENT_DATE                          { $$ = BARE(DLP_RW_CURRENT_DATE); }
  | LEX_RW_CURRENT_TIME                          { $$ = BARE(DLP_RW_CURRENT_TIME); }
  | LEX_RW_CURRENT_TIME '(' scale ')'            { $$ = NODE(DLP_RW_CURRENT_TIME, $3, nullptr); }
  | LEX_RW_CURRENT_TIMESTAMP                     { $$ = BARE(DLP_RW_CURRENT_TIMESTAMP); }
  | LEX_RW_CURRENT_TIMESTAMP '(' scale ')'
      { $$ = NODE(DLP_RW_CURRENT_TIMESTAMP, $3, nullptr); }
  ;

interval_exp:
    interval_term                    { $$ = $1; }
  | interval_exp '+' interval_term   { $$ = NODE($2, $1, $3); }
  | interval_exp '-' interval_term   { $$ = NODE($2, $1, $3); }
  | '(' datetime_exp '-' datetime_term ')' interval_start_end
      { $$ = NODE(DLP_IVLSTARTEND, NODE($3, $2, $4), $6); }
  ;

interval_term:
    interval_factor                       { $$ = $1; }
  | interval_term '*' numeric_factor      { $$ = NODE($2, $1, $3); }
  | interval_term '/' numeric_factor      { $$ = NODE($2, $1, $3); }
  | numeric_term '*' interval_factor      { $$ = NODE($2, $1, $3); }
  ;

interval_factor:
    interval_primary                          { $$ = $1; }
  | '+' interval_primary                      { $$ = $2; }
  | '-' interval_primary
      { $$ = NEGATED($2); }
  | interval_primary interval_start_end       { $$ = NODE(DLP_IVLSTARTEND, $1, $2); }
  | '+' interval_primary interval_start_end   { $$ = NODE(DLP_IVLSTARTEND, $2, $3); }
  | '-' interval_primary interval_start_end
      { $$ = NODE(DLP_IVLSTARTEND, NEGATED($2), $3); }
  ;

interval_primary:
    interval_string        { $$ = $1; }
  | interval_cast_func     { $$ = $1; }
  | '(' interval_exp ')'   { $$ = $2; }
  ;

interval_start_end:
    interval_year    { $$ = $1; }
  | interval_month   { $$ = $1; }
  | interval_day     { $$ = $1; }
  | interval_hour    { $$ = $1; }
  | interval_minute  { $$ = $1; }
  | interval_second  { $$ = $1; }
  | interval_year LEX_RW_TO LEX_RW_MONTH
      { $$ = NODE(DLP_RW_TO, $1, BARE(DLP_RW_MONTH)); }
  | interval_day LEX_RW_TO LEX_RW_HOUR
      { $$ = NODE(DLP_RW_TO, $1, BARE(DLP_RW_HOUR)); }
  | interval_day LEX_RW_TO LEX_RW_MINUTE
      { $$ = NODE(DLP_RW_TO, $1, BARE(DLP_RW_MINUTE)); }
  | interval_day LEX_RW_TO LEX_RW_SECOND
      { $$ = NODE(DLP_RW_TO, $1, BARE(DLP_RW_SECOND)); }
  | interval_day LEX_RW_TO LEX_RW_SECOND '(' scale ')'
      { $$ = NODE(DLP_RW_TO, $1, NODE(DLP_RW_SECOND, $5, nullptr)); }
  | interval_hour LEX_RW_TO LEX_RW_MINUTE
      { $$ = NODE(DLP_RW_TO, $1, BARE(DLP_RW_MINUTE)); }
  | interval_hour LEX_RW_TO LEX_RW_SECOND
      { $$ = NODE(DLP_RW_TO, $1, BARE(DLP_RW_SECOND)); }
  | interval_hour LEX_RW_TO LEX_RW_SECOND '(' scale ')'
      { $$ = NODE(DLP_RW_TO, $1, NODE(DLP_RW_SECOND, $5, nullptr)); }
  | interval_minute LEX_RW_TO LEX_RW_SECOND
      { $$ = NODE(DLP_RW_TO, $1, BARE(DLP_RW_SECOND)); }
  | interval_minute LEX_RW_TO LEX_RW_SECOND '(' scale ')'
      { $$ = NODE(DLP_RW_TO, $1, NODE(DLP_RW_SECOND, $5, nullptr)); }
  ;

interval_year:
    LEX_RW_YEAR                        { $$ = BARE(DLP_RW_YEAR); }
  | LEX_RW_YEAR '(' precision ')'      { $$ = NODE(DLP_RW_YEAR, $3, nullptr); }
  ;

interval_month:
    LEX_RW_MONTH                       { $$ = BARE(DLP_RW_MONTH); }
  | LEX_RW_MONTH '(' precision ')'     { $$ = NODE(DLP_RW_MONTH, $3, nullptr); }
  ;

interval_day:
    LEX_RW_DAY                         { $$ = BARE(DLP_RW_DAY); }
  | LEX_RW_DAY '(' precision ')'       { $$ = NODE(DLP_RW_DAY, $3, nullptr); }
  ;

interval_hour:
    LEX_RW_HOUR                        { $$ = BARE(DLP_RW_HOUR); }
  | LEX_RW_HOUR '(' precision ')'      { $$ = NODE(DLP_RW_HOUR, $3, nullptr); }
  ;

interval_minute:
    LEX_RW_MINUTE                      { $$ = BARE(DLP_RW_MINUTE); }
  | LEX_RW_MINUTE '(' precision ')'    { $$ = NODE(DLP_RW_MINUTE, $3, nullptr); }
  ;

interval_second:
    LEX_RW_SECOND                                  { $$ = BARE(DLP_RW_SECOND); }
  | LEX_RW_SECOND '(' precision ')'                { $$ = NODE(DLP_RW_SECOND, $3, nullptr); }
  | LEX_RW_SECOND '(' precision ',' scale ')'      { $$ = NODE(DLP_RW_SECOND, $3, $5); }
  ;

/* Aggregates: MIN and MAX take their argument's type, the others are numbers. */
generic_aggregate_func:
    LEX_RW_MIN '(' scalar_exp ')'                  { $$ = AGG(DLP_RW_MIN, $3); }
  | LEX_RW_MIN '(' LEX_RW_ALL scalar_exp ')'       { $$ = AGG_Q(DLP_RW_MIN, DLP_RW_ALL, $4); }
  | LEX_RW_MIN '(' LEX_RW_DISTINCT scalar_exp ')'  { $$ = AGG_Q(DLP_RW_MIN, DLP_RW_DISTINCT, $4); }
  | LEX_RW_MAX '(' scalar_exp ')'                  { $$ = AGG(DLP_RW_MAX, $3); }
  | LEX_RW_MAX '(' LEX_RW_ALL scalar_exp ')'       { $$ = AGG_Q(DLP_RW_MAX, DLP_RW_ALL, $4); }
  | LEX_RW_MAX '(' LEX_RW_DISTINCT scalar_exp ')'  { $$ = AGG_Q(DLP_RW_MAX, DLP_RW_DISTINCT, $4); }
  ;

numeric_aggregate_func:
    LEX_RW_COUNT '(' select_star ')'                 { $$ = AGG(DLP_RW_COUNT, $3); }
  | LEX_RW_COUNT '(' scalar_exp ')'                  { $$ = AGG(DLP_RW_COUNT, $3); }
  | LEX_RW_COUNT '(' LEX_RW_ALL scalar_exp ')'       { $$ = AGG_Q(DLP_RW_COUNT, DLP_RW_ALL, $4); }
  | LEX_RW_COUNT '(' LEX_RW_DISTINCT scalar_exp ')'
      { $$ = AGG_Q(DLP_RW_COUNT, DLP_RW_DISTINCT, $4); }
  | LEX_RW_AVG '(' scalar_exp ')'                    { $$ = AGG(DLP_RW_AVG, $3); }
  | LEX_RW_AVG '(' LEX_RW_ALL scalar_exp ')'         { $$ = AGG_Q(DLP_RW_AVG, DLP_RW_ALL, $4); }
  | LEX_RW_AVG '(' LEX_RW_DISTINCT scalar_exp ')'
      { $$ = AGG_Q(DLP_RW_AVG, DLP_RW_DISTINCT, $4); }
  | LEX_RW_SUM '(' scalar_exp ')'                    { $$ = AGG(DLP_RW_SUM, $3); }
  | LEX_RW_SUM '(' LEX_RW_ALL scalar_exp ')'         { $$ = AGG_Q(DLP_RW_SUM, DLP_RW_ALL, $4); }
  | LEX_RW_SUM '(' LEX_RW_DISTINCT scalar_exp ')'
      { $$ = AGG_Q(DLP_RW_SUM, DLP_RW_DISTINCT, $4); }
  ;

/* ---- Shared leaves, names and lists ---- */

ident:            LEX_IDENTIFIER   { $$ = LEAF(DLP_IDENTIFIER, $1); } ;
id_string:        LEX_IDSTRING     { $$ = LEAF(DLP_IDSTRING, $1); } ;
lit_string:       LEX_LITSTRING    { $$ = LEAF(DLP_LITSTRING, $1); } ;
bit_string:       LEX_BITSTRING    { $$ = LEAF(DLP_BITSTRING, $1); } ;
date_string:      LEX_DATESTRING   { $$ = LEAF(DLP_DATESTRING, $1); } ;
interval_string:  LEX_IVLSTRING    { $$ = LEAF(DLP_IVLSTRING, $1); } ;
parameter:        LEX_PARAMETER    { $$ = LEAF(DLP_PARAMETER, $1); } ;

opt_integer:
    %empty   { $$ = nullptr; }
  | integer  { $$ = $1; }
  ;

integer:
    LEX_INTEGER      { $$ = LEAF(DLP_INTEGER, $1); }
  | LEX_BIG_INTEGER  { $$ = LEAF(DLP_BIG_INTEGER, $1); }
  ;

opt_lit_integer:
    %empty       { $$ = nullptr; }
  | lit_integer  { $$ = $1; }
  ;

lit_integer:
    LEX_INTEGER_STRING  { $$ = LEAF(DLP_LITSTRING, $1); }
  | LEX_INTEGER         { $$ = LEAF(DLP_LITSTRING, $1); }
  | LEX_BIG_INTEGER     { $$ = LEAF(DLP_LITSTRING, $1); }
  | lit_string          { $$ = $1; }
  ;

float:        LEX_FLOAT  { $$ = LEAF(DLP_FLOAT, $1); } ;
select_star:  '*'        { $$ = NAMED("*"); } ;

identifier:
    ident      { $$ = $1; }
  | id_string  { $$ = $1; }
  ;

zuvo_identifier:
    identifier           { $$ = $1; }
  | LEX_ZUVO_IDENTIFIER  { $$ = LEAF(DLP_IDENTIFIER, $1); }
  | '[' identifier ']'   { dlp_yy_dialect(yyscanner, DLP_SYNTAX_SQLSERVER); $$ = $2; }
  ;

zuvo_column:
    column      { $$ = $1; }
  | zuvo_rowid  { $$ = $1; }
  ;

zuvo_rowid:
    LEX_ROWID      { $$ = NAMED("$ROWID"); }
  | LEX_UNIQUEKEY  { $$ = NAMED("$UNIQUEKEY"); }
  ;

table:
    zuvo_identifier                                  { $$ = $1; }
  | zuvo_identifier '[' zuvo_identifier ']'          { $$ = NODE($2, $1, $3); }
  | zuvo_identifier '.' zuvo_identifier              { $$ = NODE($2, $1, $3); }
  | zuvo_identifier '.' zuvo_identifier '[' zuvo_identifier ']'
      { $$ = NODE($4, NODE($2, $1, $3), $5); }
  | zuvo_identifier '.' zuvo_identifier '.' zuvo_identifier
      { $$ = NODE($4, NODE($2, $1, $3), $5); }
  | zuvo_identifier '.' zuvo_identifier '.' zuvo_identifier '[' zuvo_identifier ']'
      { $$ = NODE($6, NODE($4, NODE($2, $1, $3), $5), $7); }
  ;

column_ref:
    zuvo_column  { $$ = $1; }
  | zuvo_identifier '.' zuvo_column
      { $$ = NODE($2, $1, $3); }
  | zuvo_identifier '[' zuvo_identifier ']' '.' zuvo_column
      { $$ = NODE($5, NODE($2, $1, $3), $6); }
  | zuvo_identifier '.' zuvo_identifier '.' zuvo_column
      { $$ = NODE($4, NODE($2, $1, $3), $5); }
  | zuvo_identifier '.' zuvo_identifier '[' zuvo_identifier ']' '.' zuvo_column
      { $$ = NODE($7, NODE($4, NODE($2, $1, $3), $5), $8); }
  | zuvo_identifier '.' zuvo_identifier '.' zuvo_identifier '.' zuvo_column
      { $$ = NODE($6, NODE($4, NODE($2, $1, $3), $5), $7); }
  | zuvo_identifier '.' zuvo_identifier '.' zuvo_identifier '[' zuvo_identifier ']' '.' zuvo_column
      { $$ = NODE($9, NODE($6, NODE($4, NODE($2, $1, $3), $5), $7), $10); }
  ;

column:
    zuvo_identifier                   { $$ = $1; }
  | LEX_RW_NULL                       { $$ = BARE(DLP_RW_NULL); }
  | LEX_RW_TRUE                       { $$ = BARE(DLP_RW_TRUE); }
  | LEX_RW_FALSE                      { $$ = BARE(DLP_RW_FALSE); }
  | zuvo_identifier '[' integer ']'   { $$ = NODE(DLP_ELEMENT, $1, $3); }
  ;

param_or_var:
    parameter                             { $$ = $1; }
  | parameter parameter                   { $$ = NODE(DLP_RW_INDICATOR, $1, $2); }
  | parameter LEX_RW_INDICATOR parameter  { $$ = NODE(DLP_RW_INDICATOR, $1, $3); }
  ;

precision:  integer  { $$ = $1; } ;
scale:      integer  { $$ = $1; } ;

sort_order:
    %empty       { $$ = DLP_RW_ASC; }
  | LEX_RW_ASC   { $$ = DLP_RW_ASC; }
  | LEX_RW_DESC  { $$ = DLP_RW_DESC; }
  ;

order_item:
    item sort_order  { $$ = NODE($2, $1, nullptr); }
  ;

zuvo_cursor:
    %empty                           { $$ = nullptr; }
  | LEX_RW_ON integer                { $$ = $2; }
  | LEX_RW_ON LEX_RW_CURSOR integer  { $$ = $3; }
  ;

zuvo_with:
    %empty                   { $$ = nullptr; }
  | LEX_RW_WITH LEX_OPTIONS  { $$ = LEAF(DLP_WITH_OPTIONS, $2); }
  ;

row_constructor_commalist:
    row_constructor                                { $$ = $1; }
  | row_constructor_commalist ',' row_constructor  { $$ = LIST($1, $3); }
  ;

order_item_commalist:
    order_item                           { $$ = $1; }
  | order_item_commalist ',' order_item  { $$ = LIST($1, $3); }
  ;

column_commalist:
    column                       { $$ = $1; }
  | column_commalist ',' column  { $$ = LIST($1, $3); }
  ;

select_item_commalist:
    select_item                            { $$ = $1; }
  | select_item_commalist ',' select_item  { $$ = LIST($1, $3); }
  ;

table_ref_commalist:
    table_ref                          { $$ = $1; }
  | table_ref_commalist ',' table_ref  { $$ = LIST($1, $3); }
  ;

scalar_exp_commalist:
    scalar_exp                           { $$ = $1; }
  | scalar_exp_commalist ',' scalar_exp  { $$ = LIST($1, $3); }
  ;

scalar_exp_dbl_commalist:
    scalar_exp ',' scalar_exp  { $$ = LIST($1, $3); }
  ;

scalar_exp_commareqlist:
    scalar_exp_dbl_commalist                { $$ = $1; }
  | scalar_exp_commareqlist ',' scalar_exp  { $$ = LIST($1, $3); }
  ;

/* ---- Connection and control statements ---- */

acq_rel_conn_stmt:
    LEX_RW_ACQUIRE LEX_RW_CONNECTION zuvo_instance zuvo_with
      { $$ = NODE(DLP_RW_ACQUIRE, BARE(DLP_RW_CONNECTION), NODE(DLP_RW_INSTANCE, $3, $4)); }
  | LEX_RW_RELEASE LEX_RW_CONNECTION zuvo_instance zuvo_with
      { $$ = NODE(DLP_RW_RELEASE, BARE(DLP_RW_CONNECTION), NODE(DLP_RW_INSTANCE, $3, $4)); }
  ;

close_stmt:
    LEX_RW_CLOSE LEX_RW_CURSOR close_cursor_no zuvo_with  { $$ = NODE(DLP_RW_CLOSE, $3, $4); }
  ;

close_cursor_no:
    %empty                           { $$ = nullptr; }
  | integer                          { $$ = $1; }
  | LEX_RW_ON integer                { $$ = $2; }
  | LEX_RW_ON LEX_RW_CURSOR integer  { $$ = $3; }
  ;

command_stmt:
    LEX_COMMAND zuvo_node zuvo_instance zuvo_with
      {
        $$ = NODE(DLP_RW_COMMAND, LEAF(DLP_COMMAND, $1),
                  NODE(DLP_RW_NODE, $2, NODE(DLP_RW_INSTANCE, $3, $4)));
      }
  ;

connect_stmt:
    LEX_RW_CONNECT connect_to identifier zuvo_with  { $$ = NODE(DLP_RW_CONNECT, $3, $4); }
  | LEX_RW_CONNECT connect_to identifier LEX_RW_AS connect_as zuvo_with
      { $$ = NODE(DLP_RW_CONNECT, $3, NODE(DLP_RW_AS, $5, $6)); }
  ;

connect_to:
    %empty     { $$ = 0; }
  | LEX_RW_TO  { $$ = 0; }
  ;

connect_as:
    table  { $$ = $1; }
  | LEX_RW_CREATE LEX_RW_TABLE table table_node_opt base_table_element_opt
      {
        $$ = NODE(DLP_RW_CREATE, NODE(DLP_RW_TABLE, $3, NODE(0, $4, nullptr)),
                  NODE(DLP_CREATE_ELEMENTS, $5, nullptr));
      }
  | LEX_RW_CREATE LEX_RW_TABLE table base_table_element_commalist table_node_list
      {
        $$ = NODE(DLP_RW_CREATE, NODE(DLP_RW_TABLE, $3, NODE(0, $5, nullptr)),
                  NODE(DLP_CREATE_ELEMENTS, $4, nullptr));
      }
  ;

disconnect_stmt:
    LEX_RW_DISCONNECT zuvo_instance zuvo_with  { $$ = NODE(DLP_RW_DISCONNECT, $2, $3); }
  | LEX_RW_DISCONNECT LEX_RW_ALL zuvo_instance zuvo_with
      { $$ = NODE(DLP_RW_DISCONNECT, NODE(DLP_RW_ALL, $3, $4), nullptr); }
  | LEX_RW_DISCONNECT integer zuvo_with  { $$ = NODE(DLP_RW_DISCONNECT, $2, $3); }
  | LEX_RW_DISCONNECT LEX_RW_ALL integer zuvo_with
      { $$ = NODE(DLP_RW_DISCONNECT, NODE(DLP_RW_ALL, $3, $4), nullptr); }
  ;

helper_stmt:
    LEX_RW_HELPER zuvo_instance zuvo_with
      { $$ = NODE(DLP_RW_HELPER, nullptr, NODE(DLP_RW_INSTANCE, $2, $3)); }
  ;

open_stmt:
    LEX_RW_OPEN LEX_RW_CURSOR zuvo_instance zuvo_with  { $$ = NODE(DLP_RW_OPEN, $3, $4); }
  ;

version_stmt:
    LEX_RW_VERSION  { $$ = BARE(DLP_RW_VERSION); }
  ;

set_stmt:
    LEX_RW_SET ident zuvo_with  { $$ = NODE(DLP_RW_SET, $2, $3); }
  | LEX_RW_SET ident LEX_RW_ON LEX_RW_INSTANCE integer zuvo_with
      { $$ = NODE(DLP_RW_SET, $2, NODE(DLP_RW_INSTANCE, $5, $6)); }
  | LEX_RW_SET ident LEX_RW_ON LEX_RW_CURSOR integer zuvo_with
      { $$ = NODE(DLP_RW_SET, $2, NODE(DLP_RW_CURSOR, $5, $6)); }
  ;

setenv_stmt:
    LEX_RW_SETENV ident setenv_value zuvo_with
      { $$ = NODE(DLP_RW_SETENV, $2, NODE(DLP_EQ, $3, $4)); }
  | LEX_RW_SETENV ident zuvo_with
      { $$ = NODE(DLP_RW_SETENV, $2, NODE(DLP_EQ, nullptr, $3)); }
  | LEX_RW_SETENV ident LEX_EQ setenv_value zuvo_with
      { $$ = NODE(DLP_RW_SETENV, $2, NODE(DLP_EQ, $4, $5)); }
  | LEX_RW_SETENV ident LEX_EQ zuvo_with
      { $$ = NODE(DLP_RW_SETENV, $2, NODE(DLP_EQ, nullptr, $4)); }
  ;

setenv_value:
    identifier  { $$ = $1; }
  | lit_string  { $$ = $1; }
  | integer     { $$ = $1; }
  | float       { $$ = $1; }
  ;

start_stmt:
    LEX_RW_START pool_location pool_type pool_transport LEX_RW_POOL pool_file zuvo_with
      {
        $$ = NODE(DLP_RW_START, NODE(DLP_RW_POOL, NODE($4, $2, $3), $6), $7);
      }
  | LEX_RW_START LEX_RW_VORQUAL host_port user_pass config_file zuvo_with
      {
        $$ = NODE(DLP_RW_START, NODE(DLP_RW_VORQUAL, $3, NODE(DLP_RW_USING, $5, $4)), $6);
      }
  ;

stop_stmt:
    LEX_RW_STOP pool_location pool_type pool_transport LEX_RW_POOL pool_file zuvo_with
      { $$ = NODE(DLP_RW_STOP, NODE(DLP_RW_POOL, NODE($4, $2, $3), $6), $7); }
  | LEX_RW_STOP LEX_RW_VORQUAL host_port zuvo_with
      { $$ = NODE(DLP_RW_STOP, NODE(DLP_RW_VORQUAL, $3, nullptr), $4); }
  ;

pool_location:
    %empty         { $$ = nullptr; }
  | LEX_RW_REMOTE  { $$ = CODE_LEAF(DLP_RW_REMOTE); }
  ;

pool_type:
    %empty          { $$ = nullptr; }
  | LEX_RW_GENERIC  { $$ = CODE_LEAF(DLP_RW_GENERIC); }
  | LEX_RW_NAMED    { $$ = CODE_LEAF(DLP_RW_NAMED); }
  ;

pool_transport:
    LEX_RW_GRID  { $$ = DLP_RW_GRID; }
  | LEX_RW_ODBC  { $$ = DLP_RW_ODBC; }
  | LEX_RW_JDBC  { $$ = DLP_RW_JDBC; }
  ;

pool_file:
    %empty                 { $$ = nullptr; }
  | LEX_RW_FOR identifier  { $$ = $2; }
  ;

host_port:
    %empty                { $$ = nullptr; }
  | LEX_RW_ON identifier  { $$ = $2; }
  ;

/* The password is the right operand of AS: formatters and traces mask it. */
user_pass:
    %empty                                   { $$ = nullptr; }
  | LEX_RW_AS identifier '/' identifier      { $$ = NODE(DLP_RW_AS, $2, $4); }
  ;

config_file:
    %empty                   { $$ = nullptr; }
  | LEX_RW_USING identifier  { $$ = $2; }
  ;

/* ---- Row and index-entry statements ---- */

insert_stmt:
    LEX_RW_INSERT LEX_RW_INTO table LEX_RW_DEFAULT LEX_RW_VALUES zuvo_instance zuvo_with
      {
        $$ = NODE(DLP_RW_INSERT, NODE(DLP_COLUMNS, $3, nullptr),
                  NODE(DLP_RW_DEFAULT, nullptr, NODE(DLP_RW_INSTANCE, $6, $7)));
      }
  | LEX_RW_INSERT LEX_RW_INTO table ins_table_exp zuvo_instance zuvo_with
      {
        $$ = NODE(DLP_RW_INSERT, NODE(DLP_COLUMNS, $3, nullptr),
                  NODE(DLP_VALUES, $4, NODE(DLP_RW_INSTANCE, $5, $6)));
      }
  | LEX_RW_INSERT LEX_RW_INTO table '(' column_ref_commalist ')' ins_table_exp zuvo_instance
      zuvo_with
      {
        $$ = NODE(DLP_RW_INSERT, NODE(DLP_COLUMNS, $3, $5),
                  NODE(DLP_VALUES, $7, NODE(DLP_RW_INSTANCE, $8, $9)));
      }
  ;

ins_table_exp:
    LEX_RW_VALUES '(' atom_commalist ')'  { $$ = NODE(DLP_RW_VALUES, $3, nullptr); }
  | union_select                          { $$ = $1; }
  ;

atom_commalist:
    atom                     { $$ = $1; }
  | atom_commalist ',' atom  { $$ = LIST($1, $3); }
  ;

atom:
    scalar_exp      { $$ = $1; }
  | LEX_RW_DEFAULT  { $$ = BARE(DLP_RW_DEFAULT); }
  ;

union_select:
    select_exp         { $$ = $1; }
  | union_select_base  { $$ = $1; }
  ;

union_select_base:
    '(' union_select_base ')'                          { $$ = $2; }
  | union_select table_exp_qual select_exp             { $$ = SETOP($2, $1, $3); }
  | union_select table_exp_qual LEX_RW_ALL select_exp
      { $$ = NODE($2, SETOP(DLP_RW_ALL, $1, $4), nullptr); }
  | union_select LEX_RW_INTERSECT select_exp           { $$ = SETOP(DLP_RW_INTERSECT, $1, $3); }
  | union_select LEX_RW_INTERSECT LEX_RW_ALL select_exp
      { $$ = NODE(DLP_RW_INTERSECT, SETOP(DLP_RW_ALL, $1, $4), nullptr); }
  ;

/* A query block of a row source, in brackets or not. */
select_exp:
    select_exp_base          { $$ = $1; }
  | '(' select_exp_base ')'  { $$ = $2; }
  ;

update_stmt:
    LEX_RW_UPDATE table LEX_RW_SET update_assign_commalist upd_del_where upd_del_cursor zuvo_with
      {
        dl_node_t* cursor = NODE(DLP_RW_CURSOR, $6, $7);
        $$ = NODE(DLP_RW_UPDATE, $2, NODE(DLP_RW_SET, $4, NODE(DLP_RW_WHERE, $5, cursor)));
      }
  | update_indexes     { $$ = $1; }
  | update_rollups     { $$ = $1; }
  | update_statistics  { $$ = $1; }
  | update_text        { $$ = $1; }
  ;

update_assign_commalist:
    update_assign                              { $$ = $1; }
  | update_assign_commalist ',' update_assign  { $$ = LIST($1, $3); }
  ;

update_assign:
    column LEX_EQ scalar_exp      { $$ = NODE(DLP_EQ, $1, $3); }
  | column LEX_EQ LEX_RW_DEFAULT  { $$ = NODE(DLP_EQ, $1, BARE(DLP_RW_DEFAULT)); }
  ;

upd_del_where:
    %empty                         { $$ = nullptr; }
  | LEX_RW_WHERE cond_exp          { $$ = $2; }
  | LEX_RW_WHERE LEX_RW_CURRENT    { $$ = BARE(DLP_RW_CURRENT); }
  ;

upd_del_cursor:
    %empty                           { $$ = nullptr; }
  | LEX_RW_ON integer                { $$ = $2; }
  | LEX_RW_OF integer                { $$ = $2; }
  | LEX_RW_ON identifier             { $$ = $2; }
  | LEX_RW_OF identifier             { $$ = $2; }
  | LEX_RW_ON LEX_RW_CURSOR integer  { $$ = $3; }
  | LEX_RW_OF LEX_RW_CURSOR integer  { $$ = $3; }
  ;

delete_stmt:
    LEX_RW_DELETE LEX_RW_FROM table upd_del_where upd_del_cursor zuvo_with
      { $$ = NODE(DLP_RW_DELETE, $3, NODE(DLP_RW_WHERE, $4, NODE(DLP_RW_CURSOR, $5, $6))); }
  ;

assign_stmt:
    LEX_RW_ASSIGNVALUES assign_values assign_label zuvo_cursor zuvo_with
      {
        $$ = NODE(DLP_RW_ASSIGNVALUES, NODE(DLP_RW_TO, $2, $3), NODE(DLP_RW_CURSOR, $4, $5));
      }
  ;

assign_values:
    assign_value                   { $$ = $1; }
  | '(' assign_value_list ')'      { $$ = $2; }
  ;

assign_value_list:
    assign_value                        { $$ = $1; }
  | assign_value_list ',' assign_value  { $$ = LIST($1, $3); }
  ;

assign_value:
    numeric     { $$ = $1; }
  | lit_string  { $$ = $1; }
  | id_string   { $$ = $1; }
  ;

assign_label:
    %empty           { $$ = nullptr; }
  | LEX_RW_TO ident  { $$ = $2; }
  ;

insertindex_stmt:
    LEX_RW_INSERTINDEX LEX_RW_INTO table index_values zuvo_instance zuvo_with
      { $$ = INDEX_ENTRY(DLP_RW_INSERTINDEX, $3, nullptr, $4, $5, $6); }
  | LEX_RW_INSERTINDEX LEX_RW_INTO table '(' column_ref_commalist ')' index_values zuvo_instance
      zuvo_with
      { $$ = INDEX_ENTRY(DLP_RW_INSERTINDEX, $3, $5, $7, $8, $9); }
  ;

deleteindex_stmt:
    LEX_RW_DELETEINDEX LEX_RW_FROM table index_values zuvo_instance zuvo_with
      { $$ = INDEX_ENTRY(DLP_RW_DELETEINDEX, $3, nullptr, $4, $5, $6); }
  | LEX_RW_DELETEINDEX LEX_RW_FROM table '(' column_ref_commalist ')' index_values zuvo_instance
      zuvo_with
      { $$ = INDEX_ENTRY(DLP_RW_DELETEINDEX, $3, $5, $7, $8, $9); }
  ;

updateindex_stmt:
    LEX_RW_UPDATEINDEX table updidx_values zuvo_instance zuvo_with
      { $$ = INDEX_ENTRY(DLP_RW_UPDATEINDEX, $2, nullptr, $3, $4, $5); }
  | LEX_RW_UPDATEINDEX table '(' column_ref_commalist ')' updidx_values zuvo_instance zuvo_with
      { $$ = INDEX_ENTRY(DLP_RW_UPDATEINDEX, $2, $4, $6, $7, $8); }
  ;

index_values:
    LEX_RW_VALUES '(' atom_commalist ')' LEX_RW_ROWID rowid_values
      { $$ = NODE(DLP_RW_VALUES, $3, $6); }
  ;

rowid_values:
    numeric     { $$ = $1; }
  | id_string   { $$ = $1; }
  | lit_string  { $$ = $1; }
  ;

updidx_values:
    LEX_RW_BEFORE LEX_RW_VALUES '(' atom_commalist ')' LEX_RW_ROWID rowid_values
      LEX_RW_AFTER LEX_RW_VALUES '(' atom_commalist ')' LEX_RW_ROWID rowid_values
      {
        $$ = NODE(DLP_RW_VALUES, NODE(DLP_RW_BEFORE, $4, $7), NODE(DLP_RW_AFTER, $11, $14));
      }
  ;

/* ---- Index maintenance statements and their scopes ---- */

index_stmt:
    LEX_RW_INDEX index_env_db_tbl for_node zuvo_instance zuvo_with
      { $$ = NODE(DLP_RW_INDEX, NODE(0, $2, $3), INSTANCE($4, $5)); }
  ;

install_stmt:
    LEX_RW_INSTALL LEX_RW_INDEXES for_env_db for_node zuvo_instance zuvo_with
      { $$ = NODE(DLP_RW_INSTALL, NODE(DLP_RW_INDEXES, $3, $4), INSTANCE($5, $6)); }
  ;

remove_stmt:
    LEX_RW_REMOVE remove_file zuvo_instance zuvo_with
      { $$ = NODE(DLP_RW_REMOVE, $2, INSTANCE($3, $4)); }
  | LEX_RW_REMOVE LEX_RW_INDEXES for_env_db for_node zuvo_instance zuvo_with
      { $$ = NODE(DLP_RW_REMOVE, NODE(DLP_RW_INDEXES, $3, $4), INSTANCE($5, $6)); }
  ;

remove_file:
    LEX_RW_FILE identifier  { $$ = $2; }
  | identifier              { $$ = $1; }
  ;

load_stmt:
    LEX_RW_LOAD LEX_RW_OFX for_env_db_tbl for_node zuvo_instance zuvo_with
      { $$ = NODE(DLP_RW_LOAD, NODE(DLP_RW_OFX, $3, $4), INSTANCE($5, $6)); }
  | LEX_RW_UPDATE LEX_RW_DELIMITED for_env_db_tbl for_node zuvo_instance zuvo_with
      { $$ = NODE(DLP_RW_UPDATE, NODE(DLP_RW_DELIMITED, $3, $4), INSTANCE($5, $6)); }
  ;

apply_stmt:
    LEX_RW_APPLY LEX_RW_UPDATES for_env_db_tbl for_node zuvo_instance zuvo_with
      { $$ = NODE(DLP_RW_APPLY, NODE(DLP_RW_UPDATES, $3, $4), INSTANCE($5, $6)); }
  ;

discard_stmt:
    LEX_RW_DISCARD LEX_RW_UPDATES for_env_db_tbl for_node zuvo_instance zuvo_with
      { $$ = NODE(DLP_RW_DISCARD, NODE(DLP_RW_UPDATES, $3, $4), INSTANCE($5, $6)); }
  ;

update_indexes:
    LEX_RW_UPDATE LEX_RW_INDEXES upd_idxs_type for_node zuvo_instance zuvo_with
      { $$ = NODE(DLP_RW_UPDATE, NODE(DLP_RW_INDEXES, $3, $4), INSTANCE($5, $6)); }
  | LEX_RW_UPDATE LEX_RW_INDEXES upd_idxs_node zuvo_instance zuvo_with
      { $$ = NODE(DLP_RW_UPDATE, NODE(DLP_RW_INDEXES, $3, nullptr), INSTANCE($4, $5)); }
  ;

update_rollups:
    LEX_RW_UPDATE LEX_RW_ROLLUPS for_env_db_tbl for_node zuvo_instance zuvo_with
      { $$ = NODE(DLP_RW_UPDATE, NODE(DLP_RW_ROLLUPS, $3, $4), INSTANCE($5, $6)); }
  | LEX_RW_UPDATE LEX_RW_ROLLUP LEX_RW_TABLE table for_node zuvo_instance zuvo_with
      {
        dl_node_t* scope = NODE(DLP_RW_TABLE, $4, nullptr);
        $$ = NODE(DLP_RW_UPDATE, NODE(DLP_RW_ROLLUP, scope, $5), INSTANCE($6, $7));
      }
  | LEX_RW_UPDATE LEX_RW_ROLLUP LEX_RW_TABLES table_commalist for_node zuvo_instance zuvo_with
      {
        dl_node_t* scope = NODE(DLP_RW_TABLES, $4, nullptr);
        $$ = NODE(DLP_RW_UPDATE, NODE(DLP_RW_ROLLUP, scope, $5), INSTANCE($6, $7));
      }
  ;

update_statistics:
    LEX_RW_UPDATE LEX_RW_STATISTICS for_env_db_tbl_col_idx for_node zuvo_instance zuvo_with
      { $$ = NODE(DLP_RW_UPDATE, NODE(DLP_RW_STATISTICS, $3, $4), INSTANCE($5, $6)); }
  ;

update_text:
    LEX_RW_UPDATE text_command for_env_db_tbl_col_idx for_node zuvo_instance zuvo_with
      { $$ = NODE(DLP_RW_UPDATE, NODE($2, $3, $4), INSTANCE($5, $6)); }
  ;

text_command:
    LEX_RW_TEXT         { $$ = DLP_RW_TEXT; }
  | LEX_RW_POWERSEARCH  { $$ = DLP_RW_POWERSEARCH; }
  ;

index_env_db_tbl:
    for_env_db_tbl                          { $$ = $1; }
  | LEX_RW_ENVIRONMENT                      { $$ = BARE(DLP_RW_ENVIRONMENT); }
  | LEX_RW_ENVIRONMENT environment          { $$ = NODE(DLP_RW_ENVIRONMENT, $2, nullptr); }
  | LEX_RW_DATABASE database                { $$ = NODE(DLP_RW_DATABASE, $2, nullptr); }
  | LEX_RW_DATABASES database_commalist     { $$ = NODE(DLP_RW_DATABASES, $2, nullptr); }
  | LEX_RW_TABLE table                      { $$ = NODE(DLP_RW_TABLE, $2, nullptr); }
  | LEX_RW_TABLES table_commalist           { $$ = NODE(DLP_RW_TABLES, $2, nullptr); }
  ;

for_env_db:
    %empty                                       { $$ = nullptr; }
  | LEX_RW_FOR LEX_RW_ENVIRONMENT                { $$ = BARE(DLP_RW_ENVIRONMENT); }
  | LEX_RW_FOR LEX_RW_ENVIRONMENT environment    { $$ = NODE(DLP_RW_ENVIRONMENT, $3, nullptr); }
  | LEX_RW_FOR LEX_RW_DATABASE database          { $$ = NODE(DLP_RW_DATABASE, $3, nullptr); }
  | LEX_RW_FOR LEX_RW_DATABASES database_commalist
      { $$ = NODE(DLP_RW_DATABASES, $3, nullptr); }
  ;

for_env_db_tbl:
    for_env_db                             { $$ = $1; }
  | LEX_RW_FOR LEX_RW_TABLE table          { $$ = NODE(DLP_RW_TABLE, $3, nullptr); }
  | LEX_RW_FOR LEX_RW_TABLES table_commalist { $$ = NODE(DLP_RW_TABLES, $3, nullptr); }
  ;

for_env_db_tbl_col_idx:
    for_env_db_tbl                     { $$ = $1; }
  | LEX_RW_FOR LEX_RW_COLUMN column_ref  { $$ = NODE(DLP_RW_COLUMN, $3, nullptr); }
  | LEX_RW_FOR LEX_RW_INDEX index        { $$ = NODE(DLP_RW_INDEX, $3, nullptr); }
  ;

upd_idxs_type:
    for_env_db_tbl_col_idx      { $$ = $1; }
  | LEX_INTERNAL lit_string     { $$ = NODE(DLP_INTERNAL, $2, nullptr); }
  ;

upd_idxs_node:
    LEX_RW_FOR LEX_RW_NODE zuvo_identifier   { $$ = NODE(DLP_RW_NODE, $3, nullptr); }
  | LEX_RW_FOR node_types LEX_RW_NODES       { $$ = NODE(DLP_RW_NODES, $2, nullptr); }
  | LEX_RW_FOR LEX_RW_NODES node_commalist   { $$ = NODE(DLP_RW_NODES, $3, nullptr); }
  ;

node_types:
    LEX_RW_PARTITIONED    { $$ = BARE(DLP_RW_PARTITIONED); }
  | LEX_RW_UNPARTITIONED  { $$ = BARE(DLP_RW_UNPARTITIONED); }
  | LEX_RW_ROLLUP         { $$ = BARE(DLP_RW_ROLLUP); }
  | LEX_RW_UPDATE         { $$ = BARE(DLP_RW_UPDATE); }
  ;

for_node:
    %empty                          { $$ = nullptr; }
  | LEX_ONNODE zuvo_identifier      { $$ = NODE(DLP_RW_NODE, $2, nullptr); }
  | LEX_ONNODES node_commalist      { $$ = NODE(DLP_RW_NODES, $2, nullptr); }
  ;

/* An index named with its method: the method node holds the qualified
 * source, or the source stands alone. */
index:
    index_method owner_table index_ref
      { $$ = dlp_yy_attach(yyscanner, $1, NODE(DLP_QUALIFY_SOURCE, $2, $3)); }
  ;

index_method:
    %empty      { $$ = nullptr; }
  | LEX_RW_ASK  { $$ = BARE(DLP_RW_ASK); }
  | LEX_RW_MDK  { $$ = BARE(DLP_RW_MDK); }
  ;

index_ref:
    column_ref        { $$ = $1; }
  | qvlid_column_ref  { $$ = $1; }
  ;

/* ---- Qualify, join, explain, export and extract statements ---- */

qualify_stmt:
    LEX_RW_QUALIFY owner_table table LEX_RW_WHERE qualified qualify_cond zuvo_cursor zuvo_with
      {
        $$ = NODE(DLP_RW_QUALIFY, NODE(DLP_QUALIFY_SOURCE, $2, $3),
                  NODE(DLP_RW_WHERE, $6, NODE(DLP_RW_CURSOR, $7, $8)));
      }
  | LEX_RW_QUALIFY owner_table table LEX_RW_USING qualify_col zuvo_cursor zuvo_with
      {
        $$ = NODE(DLP_RW_QUALIFY, NODE(DLP_QUALIFY_SOURCE, $2, $3),
                  NODE(DLP_RW_USING, $5, NODE(DLP_RW_CURSOR, $6, $7)));
      }
  ;

qualify_expr:
    LEX_RW_QUALIFY owner_table table LEX_RW_WHERE qualified qualify_cond
      {
        $$ = NODE(DLP_RW_QUALIFY, NODE(DLP_QUALIFY_SOURCE, $2, $3),
                  NODE(DLP_RW_WHERE, $6, nullptr));
      }
  | LEX_RW_QUALIFY owner_table table LEX_RW_USING qualify_col
      {
        $$ = NODE(DLP_RW_QUALIFY, NODE(DLP_QUALIFY_SOURCE, $2, $3),
                  NODE(DLP_RW_USING, $5, nullptr));
      }
  ;

owner_table:
    %empty           { $$ = nullptr; }
  | '(' table ')'    { $$ = $2; }
  ;

qualified:
    %empty          { $$ = nullptr; }
  | LEX_QUALIFIED   { $$ = nullptr; }
  ;

qualify_cond:
    qualify_exp            { $$ = $1; }
  | LEX_RW_AND qualify_exp { $$ = NODE(DLP_RW_AND, $2, nullptr); }
  | LEX_RW_OR qualify_exp  { $$ = NODE(DLP_RW_OR, $2, nullptr); }
  ;

qualify_exp:
    index_method simple_qualify_exp             { $$ = dlp_yy_attach(yyscanner, $1, $2); }
  | LEX_RW_NOT index_method simple_qualify_exp
      { $$ = NODE(DLP_RW_NOT, dlp_yy_attach(yyscanner, $2, $3), nullptr); }
  ;

simple_qualify_exp:
    simple_cond                                          { $$ = $1; }
  | qvlid_qual LEX_EQ construct_qual                     { $$ = NODE(DLP_EQ, $1, $3); }
  | qvlid_qual LEX_NE construct_qual                     { $$ = NODE(DLP_NE, $1, $3); }
  | qvlid_qual LEX_RW_IN '(' scalar_exp_commalist ')'    { $$ = NODE(DLP_RW_IN, $1, $4); }
  | qvlid_qual LEX_NOTIN '(' scalar_exp_commalist ')'    { $$ = NODE(DLP_NOTIN, $1, $4); }
  ;

construct_qual:
    scalar_exp  { $$ = $1; }
  | qvlid_qual  { $$ = $1; }
  ;

qvlid_qual:
    qvlid_column_ref  { $$ = $1; }
  | zuvo_values       { $$ = $1; }
  ;

qualify_col:
    index_method qualify_col_ref  { $$ = dlp_yy_attach(yyscanner, $1, $2); }
  ;

qualify_col_ref:
    column_ref        { $$ = $1; }
  | qvlid_column_ref  { $$ = $1; }
  ;

join_stmt:
    LEX_RW_JOIN join_from table LEX_RW_USING column_ref_commalist LEX_RW_TO owner_table table
      LEX_RW_USING column_ref_commalist zuvo_cursor zuvo_with
      {
        dl_node_t* target = NODE(DLP_RW_USING, NODE(DLP_JOIN_TARGET, $7, $8), $10);
        $$ = NODE(DLP_RW_JOIN, NODE(DLP_RW_USING, $3, $5),
                  NODE(DLP_RW_TO, target, NODE(DLP_RW_CURSOR, $11, $12)));
      }
  ;

join_expr:
    LEX_RW_JOIN join_from table LEX_RW_USING column_ref_commalist LEX_RW_TO owner_table table
      LEX_RW_USING column_ref_commalist
      {
        dl_node_t* target = NODE(DLP_RW_USING, NODE(DLP_JOIN_TARGET, $7, $8), $10);
        $$ = NODE(DLP_RW_JOIN, NODE(DLP_RW_USING, $3, $5), NODE(DLP_RW_TO, target, nullptr));
      }
  ;

join_from:
    %empty       { $$ = 0; }
  | LEX_RW_FROM  { $$ = 0; }
  ;

explain_stmt:
    LEX_RW_EXPLAIN zuvo_cursor zuvo_with
      { $$ = NODE(DLP_RW_EXPLAIN, nullptr, NODE(DLP_RW_CURSOR, $2, $3)); }
  | LEX_RW_EXPLAIN table_exp zuvo_cursor zuvo_with
      { $$ = NODE(DLP_RW_EXPLAIN, $2, NODE(DLP_RW_CURSOR, $3, $4)); }
  | LEX_RW_EXPLAIN qualify_expr zuvo_cursor zuvo_with
      { $$ = NODE(DLP_RW_EXPLAIN, $2, NODE(DLP_RW_CURSOR, $3, $4)); }
  | LEX_RW_EXPLAIN '(' qualify_expr ')' zuvo_cursor zuvo_with
      { $$ = NODE(DLP_RW_EXPLAIN, $3, NODE(DLP_RW_CURSOR, $5, $6)); }
  | LEX_RW_EXPLAIN join_expr zuvo_cursor zuvo_with
      { $$ = NODE(DLP_RW_EXPLAIN, $2, NODE(DLP_RW_CURSOR, $3, $4)); }
  | LEX_RW_EXPLAIN '(' join_expr ')' zuvo_cursor zuvo_with
      { $$ = NODE(DLP_RW_EXPLAIN, $3, NODE(DLP_RW_CURSOR, $5, $6)); }
  ;

export_stmt:
    LEX_RW_EXPORT table_exp LEX_EXPORTTO identifier zuvo_node zuvo_cursor zuvo_with
      { $$ = NODE(DLP_RW_EXPORT, $2, EXPORT_TAIL($4, $5, $6, $7)); }
  | LEX_RW_EXPORT LEX_EXPORTTO identifier zuvo_node zuvo_cursor zuvo_with
      { $$ = NODE(DLP_RW_EXPORT, nullptr, EXPORT_TAIL($3, $4, $5, $6)); }
  ;

convert_stmt:
    LEX_RW_CONVERT table_exp LEX_EXPORTTO identifier zuvo_node zuvo_cursor zuvo_with
      { $$ = NODE(DLP_RW_CONVERT, $2, EXPORT_TAIL($4, $5, $6, $7)); }
  | LEX_RW_CONVERT LEX_EXPORTTO identifier zuvo_node zuvo_cursor zuvo_with
      { $$ = NODE(DLP_RW_CONVERT, nullptr, EXPORT_TAIL($3, $4, $5, $6)); }
  ;

extract_stmt:
    LEX_RW_EXTRACT LEX_RW_DDL extract_for extract_target zuvo_instance zuvo_with
      { $$ = NODE(DLP_RW_EXTRACT, NODE(DLP_RW_DDL, $3, $4), INSTANCE($5, $6)); }
  | LEX_RW_EXTRACT LEX_RW_DDL LEX_RW_FOR extract_dbtype extract_target zuvo_instance zuvo_with
      { $$ = NODE(DLP_RW_EXTRACT, NODE(DLP_RW_DDL, BARE($4), $5), INSTANCE($6, $7)); }
  | LEX_RW_EXTRACT LEX_RW_DML LEX_RW_FOR table_commalist extract_criteria extract_target
      zuvo_instance zuvo_with
      {
        dl_node_t* tables = NODE(DLP_RW_TABLES, $4, $5);
        $$ = NODE(DLP_RW_EXTRACT, NODE(DLP_RW_DML, tables, $6), INSTANCE($7, $8));
      }
  | LEX_RW_EXTRACT extract_option LEX_RW_QUERIES extract_by extract_criteria extract_target
      zuvo_with
      {
        dl_node_t* by = NODE($4, $2, $5);
        $$ = NODE(DLP_RW_EXTRACT, NODE(DLP_RW_QUERIES, by, $6), INSTANCE(nullptr, $7));
      }
  ;

extract_for:
    %empty                                     { $$ = nullptr; }
  | LEX_RW_FOR LEX_RW_ENVIRONMENT              { $$ = BARE(DLP_RW_ENVIRONMENT); }
  | LEX_RW_FOR LEX_RW_ENVIRONMENT environment  { $$ = NODE(DLP_RW_ENVIRONMENT, $3, nullptr); }
  | LEX_RW_FOR LEX_RW_DATABASE database        { $$ = NODE(DLP_RW_DATABASE, $3, nullptr); }
  ;

extract_target:
    %empty                     { $$ = nullptr; }
  | LEX_EXPORTTO identifier    { $$ = NODE(DLP_RW_TO, $2, nullptr); }
  ;

extract_dbtype:
    LEX_RW_ODBC        { $$ = DLP_RW_ODBC; }
  | LEX_RW_ORACLE      { $$ = DLP_RW_ORACLE; }
  | LEX_RW_SQLSERVER   { $$ = DLP_RW_SQLSERVER; }
  | LEX_RW_MYSQL       { $$ = DLP_RW_MYSQL; }
  | LEX_RW_POSTGRESQL  { $$ = DLP_RW_POSTGRESQL; }
  ;

extract_criteria:
    %empty                 { $$ = nullptr; }
  | LEX_RW_WHERE cond_exp  { $$ = NODE(DLP_RW_WHERE, $2, nullptr); }
  ;

extract_option:
    %empty                  { $$ = nullptr; }
  | integer                 { $$ = $1; }
  | LEX_RW_ALL              { $$ = BARE(DLP_RW_ALL); }
  | LEX_RW_LONGEST integer  { $$ = NODE(DLP_RW_LONGEST, $2, nullptr); }
  | LEX_RW_ERRORING         { $$ = BARE(DLP_RW_ERRORING); }
  ;

extract_by:
    %empty                        { $$ = 0; }
  | LEX_RW_BY LEX_RW_CONNECTION   { $$ = DLP_RW_CONNECTION; }
  | LEX_RW_BY LEX_RW_STATEMENT    { $$ = DLP_RW_STATEMENT; }
  ;

partition_stmt:
    LEX_RW_PARTITION table partition_into partition_by partition_in zuvo_instance zuvo_with
      {
        dl_node_t* in = NODE(DLP_RW_IN, $5, INSTANCE($6, $7));
        $$ = NODE(DLP_RW_PARTITION, $2, NODE(DLP_RW_INTO, $3, NODE(DLP_RW_BY, $4, in)));
      }
  ;

partition_into:
    %empty              { $$ = nullptr; }
  | LEX_RW_INTO integer { $$ = $2; }
  ;

partition_by:
    %empty                   { $$ = nullptr; }
  | LEX_RW_BY column_ref     { $$ = $2; }
  | LEX_RW_BY lit_string     { $$ = $2; }
  ;

partition_in:
    %empty                 { $$ = nullptr; }
  | LEX_RW_IN identifier   { $$ = $2; }
  ;

/* ---- Environment, database and segment DDL, DROP, ATTACH and DETACH ---- */

create_stmt:
    create_database     { $$ = $1; }
  | create_environment  { $$ = $1; }
  | create_index        { $$ = $1; }
  | create_segment      { $$ = $1; }
  | create_table        { $$ = $1; }
  ;

create_environment:
    LEX_RW_CREATE LEX_RW_ENVIRONMENT environment environment_option_opt environment_node_opt
      LEX_RW_IN id_string zuvo_with
      {
        $$ = NODE(DLP_RW_CREATE, NODE(DLP_RW_ENVIRONMENT, $3, $4),
                  NODE(DLP_CREATE_ELEMENTS, $5, NODE(DLP_RW_IN, $7, $8)));
      }
  | LEX_RW_CREATE LEX_RW_ENVIRONMENT environment_option_opt environment_node_opt
      LEX_RW_IN id_string zuvo_with
      {
        $$ = NODE(DLP_RW_CREATE, NODE(DLP_RW_ENVIRONMENT, nullptr, $3),
                  NODE(DLP_CREATE_ELEMENTS, $4, NODE(DLP_RW_IN, $6, $7)));
      }
  ;

environment_option_opt:
    %empty                   { $$ = nullptr; }
  | environment_option_list  { $$ = $1; }
  ;

environment_option_list:
    environment_option                          { $$ = $1; }
  | environment_option_list environment_option  { $$ = LIST($1, $2); }
  ;

environment_option:
    LEX_RW_MAX_THREADS integer                { $$ = NODE(DLP_RW_MAX_THREADS, $2, nullptr); }
  | LEX_RW_UPDATES id_string                  { $$ = NODE(DLP_RW_UPDATES, $2, nullptr); }
  | LEX_RW_OPTIONS id_string                  { $$ = NODE(DLP_RW_OPTIONS, $2, nullptr); }
  | LEX_RW_TEMP_DIRECTORY id_string           { $$ = NODE(DLP_RW_TEMP_DIRECTORY, $2, nullptr); }
  | LEX_RW_SHARED_TEMP_DIRECTORY id_string
      { $$ = NODE(DLP_RW_SHARED_TEMP_DIRECTORY, $2, nullptr); }
  ;

environment_node_opt:
    %empty                 { $$ = nullptr; }
  | environment_node_list  { $$ = $1; }
  ;

environment_node_list:
    environment_node                        { $$ = $1; }
  | environment_node_list environment_node  { $$ = LIST($1, $2); }
  ;

environment_node:
    LEX_RW_NODE identifier                          { $$ = NODE(DLP_RW_NODE, $2, nullptr); }
  | LEX_RW_NODE identifier environment_node_option  { $$ = NODE(DLP_RW_NODE, $2, $3); }
  ;

environment_node_option:
    node_types                     { $$ = $1; }
  | node_types connection_string   { $$ = LIST($1, $2); }
  | connection_string              { $$ = $1; }
  | connection_string node_types   { $$ = LIST($1, $2); }
  ;

connection_string:
    LEX_RW_CONNECTIONSTRING id_string  { $$ = NODE(DLP_RW_CONNECTIONSTRING, $2, nullptr); }
  ;

create_database:
    LEX_RW_CREATE LEX_RW_DATABASE database database_option_type_opt database_node_list
      LEX_RW_IN id_string zuvo_with
      {
        $$ = NODE(DLP_RW_CREATE, NODE(DLP_RW_DATABASE, $3, $4),
                  NODE(DLP_CREATE_ELEMENTS, $5, NODE(DLP_RW_IN, $7, $8)));
      }
  ;

database_option_type_opt:
    %empty                     { $$ = nullptr; }
  | database_option_type_list  { $$ = $1; }
  ;

database_option_type_list:
    database_option_type                            { $$ = $1; }
  | database_option_type_list database_option_type  { $$ = LIST($1, $2); }
  ;

database_option_type:
    LEX_RW_CONTROLLER database_option_list  { $$ = NODE(DLP_RW_CONTROLLER, $2, nullptr); }
  | LEX_RW_UPDATES database_option_list     { $$ = NODE(DLP_RW_UPDATES, $2, nullptr); }
  ;

database_option_list:
    database_option                       { $$ = $1; }
  | database_option_list database_option  { $$ = LIST($1, $2); }
  ;

database_option:
    LEX_RW_INDEX_DIRECTORY id_string    { $$ = NODE(DLP_RW_INDEX_DIRECTORY, $2, nullptr); }
  | LEX_RW_DATA_DIRECTORY id_string     { $$ = NODE(DLP_RW_DATA_DIRECTORY, $2, nullptr); }
  | LEX_RW_SEGMENT_DIRECTORY id_string  { $$ = NODE(DLP_RW_SEGMENT_DIRECTORY, $2, nullptr); }
  ;

database_node_list:
    database_node_option_type  { $$ = NODE(DLP_RW_NODE, nullptr, $1); }
  | LEX_RW_NODE identifier database_node_option_type  { $$ = NODE(DLP_RW_NODE, $2, $3); }
  | database_node_list LEX_RW_NODE identifier database_node_option_type
      { $$ = LIST($1, NODE(DLP_RW_NODE, $3, $4)); }
  ;

/* TYPE leads the node's option list wherever it was written. */
database_node_option_type:
    LEX_RW_TYPE database_type
      { $$ = NODE(DLP_RW_TYPE, CODE_LEAF($2), nullptr); }
  | LEX_RW_TYPE database_type database_node_option_list
      { $$ = LIST(NODE(DLP_RW_TYPE, CODE_LEAF($2), nullptr), $3); }
  | database_node_option_list LEX_RW_TYPE database_type
      { $$ = LIST(NODE(DLP_RW_TYPE, CODE_LEAF($3), nullptr), $1); }
  ;

database_node_option_list:
    database_node_option                            { $$ = $1; }
  | database_node_option_list database_node_option  { $$ = LIST($1, $2); }
  ;

/* The PASSWORD leaf is masked by the formatter and traces. */
database_node_option:
    LEX_RW_SUBTYPE database_subtype
      { $$ = NODE(DLP_RW_SUBTYPE, CODE_LEAF($2), nullptr); }
  | LEX_RW_DSN id_string               { $$ = NODE(DLP_RW_DSN, $2, nullptr); }
  | LEX_RW_FILEDSN id_string           { $$ = NODE(DLP_RW_FILEDSN, $2, nullptr); }
  | LEX_RW_PHYSICAL id_string          { $$ = NODE(DLP_RW_PHYSICAL, $2, nullptr); }
  | LEX_RW_SERVICE id_string           { $$ = NODE(DLP_RW_SERVICE, $2, nullptr); }
  | LEX_RW_USER id_string              { $$ = NODE(DLP_RW_USER, $2, nullptr); }
  | LEX_RW_PASSWORD id_string          { $$ = NODE(DLP_RW_PASSWORD, $2, nullptr); }
  | LEX_RW_VERSION id_string           { $$ = NODE(DLP_RW_VERSION, $2, nullptr); }
  | LEX_RW_INDEX_DIRECTORY id_string   { $$ = NODE(DLP_RW_INDEX_DIRECTORY, $2, nullptr); }
  | LEX_RW_INDEX_MAINTENANCE index_maintenance
      { $$ = NODE(DLP_RW_INDEX_MAINTENANCE, CODE_LEAF($2), nullptr); }
  | LEX_RW_UPDATES database_node_updates_list  { $$ = NODE(DLP_RW_UPDATES, $2, nullptr); }
  ;

database_node_updates_list:
    database_node_updates                             { $$ = $1; }
  | database_node_updates_list database_node_updates  { $$ = LIST($1, $2); }
  ;

database_node_updates:
    LEX_RW_SEGMENT_DIRECTORY id_string  { $$ = NODE(DLP_RW_SEGMENT_DIRECTORY, $2, nullptr); }
  ;

database_type:
    LEX_RW_FLATFILE    { $$ = DLP_RW_FILE; }
  | LEX_RW_FILE        { $$ = DLP_RW_FILE; }
  | LEX_RW_ODBC        { $$ = DLP_RW_ODBC; }
  | LEX_RW_ORACLE      { $$ = DLP_RW_ORACLE; }
  | LEX_RW_MYSQL       { $$ = DLP_RW_MYSQL; }
  | LEX_RW_POSTGRESQL  { $$ = DLP_RW_POSTGRESQL; }
  | LEX_RW_SQLSERVER   { $$ = DLP_RW_SQLSERVER; }
  ;

database_subtype:
    LEX_RW_ACCESS      { $$ = DLP_RW_ACCESS; }
  | LEX_RW_MYSQL       { $$ = DLP_RW_MYSQL; }
  | LEX_RW_ORACLE      { $$ = DLP_RW_ORACLE; }
  | LEX_RW_POSTGRESQL  { $$ = DLP_RW_POSTGRESQL; }
  | LEX_RW_SQLSERVER   { $$ = DLP_RW_SQLSERVER; }
  ;

create_segment:
    LEX_RW_CREATE LEX_RW_TEMPORARY segment_type LEX_RW_SEGMENT identifier table_physical
      segment_as zuvo_cursor zuvo_with
      { $$ = SEGMENT(DLP_RW_TEMPORARY, $3, $5, $6, $7, $8, $9); }
  | LEX_RW_CREATE LEX_RW_PERMANENT segment_type LEX_RW_SEGMENT identifier table_physical
      segment_as zuvo_cursor zuvo_with
      { $$ = SEGMENT(DLP_RW_PERMANENT, $3, $5, $6, $7, $8, $9); }
  | LEX_RW_CREATE segment_type LEX_RW_SEGMENT identifier table_physical segment_as zuvo_cursor
      zuvo_with
      { $$ = SEGMENT(0, $2, $4, $5, $6, $7, $8); }
  ;

segment_type:
    LEX_RW_INDEX  { $$ = DLP_RW_INDEX; }
  | LEX_RW_DATA   { $$ = DLP_RW_DATA; }
  ;

segment_as:
    %empty                             { $$ = nullptr; }
  | LEX_RW_AS '(' union_select ')'     { $$ = $3; }
  ;

drop_stmt:
    LEX_RW_DROP LEX_RW_DATABASE if_exists database LEX_RW_IN id_string zuvo_with
      { $$ = NODE(DLP_RW_DROP, NODE(DLP_RW_DATABASE, $4, $3), NODE(DLP_RW_IN, $6, $7)); }
  | LEX_RW_DROP LEX_RW_ENVIRONMENT if_exists environment LEX_RW_IN id_string zuvo_with
      { $$ = NODE(DLP_RW_DROP, NODE(DLP_RW_ENVIRONMENT, $4, $3), NODE(DLP_RW_IN, $6, $7)); }
  | LEX_RW_DROP LEX_RW_ENVIRONMENT if_exists LEX_RW_IN id_string zuvo_with
      { $$ = NODE(DLP_RW_DROP, NODE(DLP_RW_ENVIRONMENT, nullptr, $3), NODE(DLP_RW_IN, $5, $6)); }
  | LEX_RW_DROP LEX_RW_INDEX if_exists column LEX_RW_ON table LEX_RW_IN id_string zuvo_with
      {
        dl_node_t* on = NODE(0, NODE(DLP_RW_ON, $6, nullptr), $3);
        $$ = NODE(DLP_RW_DROP, NODE(DLP_RW_INDEX, $4, on), NODE(DLP_RW_IN, $8, $9));
      }
  | LEX_RW_DROP LEX_RW_INDEX if_exists column_ref LEX_RW_IN id_string zuvo_with
      {
        dl_node_t* on = NODE(0, NODE(DLP_RW_ON, QUALIFIER($4), nullptr), $3);
        $$ = NODE(DLP_RW_DROP, NODE(DLP_RW_INDEX, UNQUALIFIED($4), on), NODE(DLP_RW_IN, $6, $7));
      }
  | LEX_RW_DROP LEX_RW_INDEX if_exists '(' table ')' column_ref LEX_RW_IN id_string zuvo_with
      {
        dl_node_t* source = NODE(DLP_QUALIFY_SOURCE, $5, QUALIFIER($7));
        dl_node_t* on = NODE(0, NODE(DLP_RW_ON, source, nullptr), $3);
        $$ = NODE(DLP_RW_DROP, NODE(DLP_RW_INDEX, UNQUALIFIED($7), on), NODE(DLP_RW_IN, $9, $10));
      }
  | LEX_RW_DROP index_type LEX_RW_INDEX if_exists column LEX_RW_ON table LEX_RW_IN id_string
      zuvo_with
      {
        dl_node_t* on = NODE($2, NODE(DLP_RW_ON, $7, nullptr), $4);
        $$ = NODE(DLP_RW_DROP, NODE(DLP_RW_INDEX, $5, on), NODE(DLP_RW_IN, $9, $10));
      }
  | LEX_RW_DROP index_type LEX_RW_INDEX if_exists column_ref LEX_RW_IN id_string zuvo_with
      {
        dl_node_t* on = NODE($2, NODE(DLP_RW_ON, QUALIFIER($5), nullptr), $4);
        $$ = NODE(DLP_RW_DROP, NODE(DLP_RW_INDEX, UNQUALIFIED($5), on), NODE(DLP_RW_IN, $7, $8));
      }
  | LEX_RW_DROP LEX_RW_INDEX LEX_RW_GROUP if_exists owner_table domain LEX_RW_IN id_string
      zuvo_with
      {
        dl_node_t* group = NODE(DLP_RW_GROUP, $5, $6);
        $$ = NODE(DLP_RW_DROP, NODE(DLP_RW_INDEX, group, $4), NODE(DLP_RW_IN, $8, $9));
      }
  | LEX_RW_DROP LEX_RW_SEGMENT if_exists identifier zuvo_instance zuvo_with
      { $$ = NODE(DLP_RW_DROP, NODE(DLP_RW_SEGMENT, $4, $3), INSTANCE($5, $6)); }
  | LEX_RW_DROP table_temporary_opt LEX_RW_TABLE if_exists table zuvo_instance zuvo_with
      {
        $$ = NODE(DLP_RW_DROP, NODE(DLP_RW_TABLE, $5, NODE($2, nullptr, $4)), INSTANCE($6, $7));
      }
  | LEX_RW_DROP table_temporary_opt LEX_RW_TABLE if_exists table LEX_RW_IN id_string zuvo_with
      {
        $$ = NODE(DLP_RW_DROP, NODE(DLP_RW_TABLE, $5, NODE($2, nullptr, $4)),
                  NODE(DLP_RW_IN, $7, $8));
      }
  ;

if_exists:
    %empty                     { $$ = nullptr; }
  | LEX_RW_IF LEX_RW_EXISTS    { $$ = BARE(DLP_RW_EXISTS); }
  ;

attach_stmt:
    LEX_RW_ATTACH LEX_RW_DATABASE attach_database LEX_RW_FROM identifier zuvo_instance zuvo_with
      { $$ = NODE(DLP_RW_ATTACH, NODE(DLP_RW_DATABASE, $3, $5), INSTANCE($6, $7)); }
  | LEX_RW_ATTACH LEX_RW_OST identifier LEX_RW_AS table zuvo_instance zuvo_with
      { $$ = NODE(DLP_RW_ATTACH, NODE(DLP_RW_OST, $3, $5), INSTANCE($6, $7)); }
  | LEX_RW_ATTACH segment_type LEX_RW_SEGMENT identifier zuvo_instance zuvo_with
      { $$ = NODE(DLP_RW_ATTACH, NODE(DLP_RW_SEGMENT, $4, BARE($2)), INSTANCE($5, $6)); }
  | LEX_RW_ATTACH segment_type LEX_RW_SEGMENT identifier LEX_RW_PHYSICAL identifier
      zuvo_instance zuvo_with
      {
        dl_node_t* kind = NODE($2, NODE(DLP_RW_PHYSICAL, $6, nullptr), nullptr);
        $$ = NODE(DLP_RW_ATTACH, NODE(DLP_RW_SEGMENT, $4, kind), INSTANCE($7, $8));
      }
  | LEX_RW_ATTACH LEX_RW_TABLE table table_node_opt base_table_element_opt table_option_opt
      zuvo_instance zuvo_with
      {
        $$ = NODE(DLP_RW_ATTACH, NODE(DLP_RW_TABLE, $3, NODE(0, $4, $6)),
                  NODE(DLP_CREATE_ELEMENTS, $5, INSTANCE($7, $8)));
      }
  | LEX_RW_ATTACH LEX_RW_TABLE table base_table_element_commalist table_node_list
      table_option_opt zuvo_instance zuvo_with
      {
        $$ = NODE(DLP_RW_ATTACH, NODE(DLP_RW_TABLE, $3, NODE(0, $5, $6)),
                  NODE(DLP_CREATE_ELEMENTS, $4, INSTANCE($7, $8)));
      }
  ;

attach_database:
    database                     { $$ = $1; }
  | database LEX_RW_AS database  { $$ = NODE(DLP_RW_AS, $1, $3); }
  ;

detach_stmt:
    LEX_RW_DETACH LEX_RW_DATABASE database zuvo_instance zuvo_with
      { $$ = NODE(DLP_RW_DETACH, NODE(DLP_RW_DATABASE, $3, nullptr), INSTANCE($4, $5)); }
  | LEX_RW_DETACH LEX_RW_OST table zuvo_instance zuvo_with
      { $$ = NODE(DLP_RW_DETACH, NODE(DLP_RW_OST, $3, nullptr), INSTANCE($4, $5)); }
  | LEX_RW_DETACH LEX_RW_SEGMENT identifier zuvo_instance zuvo_with
      { $$ = NODE(DLP_RW_DETACH, NODE(DLP_RW_SEGMENT, $3, nullptr), INSTANCE($4, $5)); }
  | LEX_RW_DETACH LEX_RW_TABLE table zuvo_instance zuvo_with
      { $$ = NODE(DLP_RW_DETACH, NODE(DLP_RW_TABLE, $3, nullptr), INSTANCE($4, $5)); }
  ;

/* ---- CREATE TABLE and CREATE INDEX ---- */

create_table:
    LEX_RW_CREATE table_temporary LEX_RW_TABLE table table_node_opt base_table_element_opt
      table_option_opt zuvo_instance zuvo_with
      {
        $$ = NODE(DLP_RW_CREATE, NODE(DLP_RW_TABLE, $4, NODE($2, $5, $7)),
                  NODE(DLP_CREATE_ELEMENTS, $6, INSTANCE($8, $9)));
      }
  | LEX_RW_CREATE table_temporary LEX_RW_TABLE table base_table_element_commalist
      table_node_list table_option_opt zuvo_instance zuvo_with
      {
        $$ = NODE(DLP_RW_CREATE, NODE(DLP_RW_TABLE, $4, NODE($2, $6, $7)),
                  NODE(DLP_CREATE_ELEMENTS, $5, INSTANCE($8, $9)));
      }
  | LEX_RW_CREATE LEX_RW_TABLE table table_node_opt base_table_element_opt table_option_opt
      LEX_RW_IN id_string zuvo_with
      {
        $$ = NODE(DLP_RW_CREATE, NODE(DLP_RW_TABLE, $3, NODE(0, $4, $6)),
                  NODE(DLP_CREATE_ELEMENTS, $5, NODE(DLP_RW_IN, $8, $9)));
      }
  | LEX_RW_CREATE LEX_RW_TABLE table base_table_element_commalist table_node_list
      table_option_opt LEX_RW_IN id_string zuvo_with
      {
        $$ = NODE(DLP_RW_CREATE, NODE(DLP_RW_TABLE, $3, NODE(0, $5, $6)),
                  NODE(DLP_CREATE_ELEMENTS, $4, NODE(DLP_RW_IN, $8, $9)));
      }
  ;

table_temporary_opt:
    %empty           { $$ = 0; }
  | table_temporary  { $$ = $1; }
  ;

table_temporary:
    LEX_RW_TEMPORARY                   { $$ = DLP_RW_TEMPORARY; }
  | LEX_RW_GLOBAL LEX_RW_TEMPORARY     { $$ = DLP_RW_GLOBAL; }
  | LEX_RW_LOCAL LEX_RW_TEMPORARY      { $$ = DLP_RW_LOCAL; }
  | LEX_RW_PERMANENT                   { $$ = DLP_RW_PERMANENT; }
  ;

table_option_opt:
    %empty        { $$ = nullptr; }
  | table_option  { $$ = $1; }
  ;

table_option:
    LEX_RW_AS id_string              { $$ = NODE(DLP_RW_AS, $2, nullptr); }
  | LEX_RW_AS '(' table_exp ')'      { $$ = NODE(DLP_RW_AS, $3, nullptr); }
  ;

table_node_opt:
    %empty           { $$ = nullptr; }
  | table_node_list  { $$ = $1; }
  ;

table_node_list:
    table_node_option_list  { $$ = NODE(DLP_RW_NODE, nullptr, $1); }
  | LEX_RW_NODE identifier table_node_option_opt  { $$ = NODE(DLP_RW_NODE, $2, $3); }
  | table_node_list LEX_RW_NODE identifier table_node_option_opt
      { $$ = LIST($1, NODE(DLP_RW_NODE, $3, $4)); }
  ;

table_node_option_opt:
    %empty                  { $$ = nullptr; }
  | table_node_option_list  { $$ = $1; }
  ;

table_node_option_list:
    table_node_option                         { $$ = $1; }
  | table_node_option_list table_node_option  { $$ = LIST($1, $2); }
  ;

table_node_option:
    LEX_RW_OPTIONS id_string             { $$ = NODE(DLP_RW_OPTIONS, $2, nullptr); }
  | LEX_RW_PHYSICAL id_string            { $$ = NODE(DLP_RW_PHYSICAL, $2, nullptr); }
  | LEX_RW_AUTOFILTER id_string          { $$ = NODE(DLP_RW_AUTOFILTER, $2, nullptr); }
  | LEX_RW_AUTOFILTER '(' cond_exp ')'   { $$ = NODE(DLP_RW_AUTOFILTER, $3, nullptr); }
  | LEX_RW_DATA_CACHING data_caching
      { $$ = NODE(DLP_RW_DATA_CACHING, CODE_LEAF($2), nullptr); }
  | LEX_RW_PARTITION_BY id_string        { $$ = NODE(DLP_RW_PARTITION_BY, $2, nullptr); }
  | LEX_RW_PARTITION_BY '(' cond_exp ')' { $$ = NODE(DLP_RW_PARTITION_BY, $3, nullptr); }
  | LEX_RW_PARTITION                     { $$ = BARE(DLP_RW_PARTITION); }
  | LEX_RW_UNINDEXED                     { $$ = BARE(DLP_RW_UNINDEXED); }
  | LEX_RW_INDEX_MAINTENANCE index_maintenance
      { $$ = NODE(DLP_RW_INDEX_MAINTENANCE, CODE_LEAF($2), nullptr); }
  | LEX_RW_INSERTS table_node_update_option_list { $$ = NODE(DLP_RW_INSERTS, $2, nullptr); }
  | LEX_RW_DELETES table_node_update_option_list { $$ = NODE(DLP_RW_DELETES, $2, nullptr); }
  ;

table_node_update_option_list:
    table_node_update_option                                { $$ = $1; }
  | table_node_update_option_list table_node_update_option  { $$ = LIST($1, $2); }
  ;

table_node_update_option:
    LEX_RW_OPTIONS id_string   { $$ = NODE(DLP_RW_OPTIONS, $2, nullptr); }
  | LEX_RW_PHYSICAL id_string  { $$ = NODE(DLP_RW_PHYSICAL, $2, nullptr); }
  ;

data_caching:
    LEX_RW_DYNAMIC  { $$ = DLP_RW_DYNAMIC; }
  | LEX_RW_NONE     { $$ = DLP_RW_NONE; }
  ;

index_maintenance:
    LEX_RW_DBMS     { $$ = DLP_RW_DBMS; }
  | LEX_RW_VORQUAL  { $$ = DLP_RW_VORQUAL; }
  ;

base_table_element_opt:
    %empty                                     { $$ = nullptr; }
  | '(' base_table_element_commalist ')'       { $$ = $2; }
  | '(' base_table_element_commalist ',' ')'   { $$ = $2; }
  ;

base_table_element_commalist:
    base_table_element                                   { $$ = $1; }
  | base_table_element_commalist ',' base_table_element  { $$ = LIST($1, $3); }
  ;

base_table_element:
    base_table_column_def      { $$ = $1; }
  | base_table_constraint_def  { $$ = $1; }
  | base_table_index_def       { $$ = $1; }
  ;

base_table_column_def:
    column_info column_option_opt  { $$ = NODE(DLP_COLUMN, $1, $2); }
  ;

column_info:
    column data_type  { $$ = NODE(DLP_DATATYPE, $1, $2); }
  | column domain     { $$ = NODE(DLP_DOMAIN, $1, $2); }
  ;

data_type:
    numeric_data_type    { $$ = $1; }
  | character_data_type  { $$ = $1; }
  | bit_data_type        { $$ = $1; }
  | datetime_data_type   { $$ = $1; }
  | interval_data_type   { $$ = $1; }
  ;

column_option_opt:
    %empty              { $$ = nullptr; }
  | column_option_list  { $$ = $1; }
  ;

column_option_list:
    column_option                     { $$ = $1; }
  | column_option_list column_option  { $$ = LIST($1, $2); }
  ;

column_option:
    default_def                       { $$ = $1; }
  | LEX_RW_PHYSICAL id_string         { $$ = NODE(DLP_RW_PHYSICAL, $2, nullptr); }
  | LEX_RW_USAGE identifier           { $$ = NODE(DLP_RW_USAGE, $2, nullptr); }
  | LEX_RW_FORMAT LEX_KTFORMAT
      { $$ = NODE(DLP_RW_FORMAT, LEAF(DLP_IDENTIFIER, $2), nullptr); }
  | LEX_RW_AS id_string               { $$ = NODE(DLP_RW_AS, $2, nullptr); }
  | LEX_RW_AS '(' select_item ')'     { $$ = NODE(DLP_RW_AS, $3, nullptr); }
  | column_constraint_def             { $$ = $1; }
  | column_index_def                  { $$ = $1; }
  ;

default_def:
    LEX_RW_DEFAULT literal               { $$ = NODE(DLP_RW_DEFAULT, $2, nullptr); }
  | LEX_RW_DEFAULT niladic_function_ref  { $$ = NODE(DLP_RW_DEFAULT, $2, nullptr); }
  | LEX_RW_DEFAULT LEX_RW_NULL           { $$ = NODE(DLP_RW_DEFAULT, BARE(DLP_RW_NULL), nullptr); }
  ;

literal:
    lit_string  { $$ = $1; }
  | bit_string  { $$ = $1; }
  | numeric     { $$ = $1; }
  ;

niladic_function_ref:
    user_function_ref      { $$ = $1; }
  | datetime_function_ref  { $$ = $1; }
  ;

column_constraint_def:
    constraint_ref LEX_RW_NULL
      { $$ = NODE(DLP_RW_CONSTRAINT, $1, BARE(DLP_RW_NULL)); }
  | constraint_ref LEX_RW_NOT LEX_RW_NULL
      { $$ = NODE(DLP_RW_CONSTRAINT, $1, NODE(DLP_RW_NULL, BARE(DLP_RW_NOT), nullptr)); }
  | constraint_ref candidate_constraint_type
      { $$ = NODE(DLP_RW_CONSTRAINT, $1, BARE($2)); }
  | constraint_ref candidate_constraint_type LEX_RW_KEY
      { $$ = NODE(DLP_RW_CONSTRAINT, $1, BARE($2)); }
  | constraint_ref references_def
      { $$ = NODE(DLP_RW_CONSTRAINT, $1, NODE(DLP_RW_FOREIGN, nullptr, $2)); }
  | constraint_ref LEX_RW_FOREIGN references_def
      { $$ = NODE(DLP_RW_CONSTRAINT, $1, NODE(DLP_RW_FOREIGN, nullptr, $3)); }
  | constraint_ref LEX_RW_FOREIGN LEX_RW_KEY references_def
      { $$ = NODE(DLP_RW_CONSTRAINT, $1, NODE(DLP_RW_FOREIGN, nullptr, $4)); }
  ;

column_index_def:
    index_type index_option_opt
      { $$ = NODE(DLP_RW_INDEX, nullptr, NODE($1, nullptr, $2)); }
  | index_type LEX_RW_INDEX index_option_opt
      { $$ = NODE(DLP_RW_INDEX, nullptr, NODE($1, nullptr, $3)); }
  ;

base_table_constraint_def:
    constraint_ref candidate_constraint_type '(' zuvo_column_commalist ')'
      { $$ = NODE(DLP_RW_CONSTRAINT, $1, NODE($2, $4, nullptr)); }
  | constraint_ref candidate_constraint_type LEX_RW_KEY '(' zuvo_column_commalist ')'
      { $$ = NODE(DLP_RW_CONSTRAINT, $1, NODE($2, $5, nullptr)); }
  | constraint_ref LEX_RW_FOREIGN '(' column_commalist ')' references_def
      { $$ = NODE(DLP_RW_CONSTRAINT, $1, NODE(DLP_RW_FOREIGN, $4, $6)); }
  | constraint_ref LEX_RW_FOREIGN LEX_RW_KEY '(' column_commalist ')' references_def
      { $$ = NODE(DLP_RW_CONSTRAINT, $1, NODE(DLP_RW_FOREIGN, $5, $7)); }
  ;

constraint_ref:
    %empty                        { $$ = nullptr; }
  | LEX_RW_CONSTRAINT identifier  { $$ = $2; }
  ;

candidate_constraint_type:
    LEX_RW_DISTINCT  { $$ = DLP_RW_DISTINCT; }
  | LEX_RW_PRIMARY   { $$ = DLP_RW_PRIMARY; }
  | LEX_RW_UNIQUE    { $$ = DLP_RW_UNIQUE; }
  ;

references_def:
    LEX_RW_REFERENCES table references_option_opt
      { $$ = NODE(DLP_RW_REFERENCES, $2, $3); }
  | LEX_RW_REFERENCES table '(' column_commalist ')' references_option_opt
      { $$ = NODE(DLP_RW_REFERENCES, $2, NODE(DLP_COLUMNS, $4, $6)); }
  ;

references_option_opt:
    %empty                  { $$ = nullptr; }
  | references_option_list  { $$ = $1; }
  ;

references_option_list:
    references_option                         { $$ = $1; }
  | references_option_list references_option  { $$ = LIST($1, $2); }
  ;

references_option:
    LEX_RW_PREJOIN  { $$ = BARE(DLP_RW_PREJOIN); }
  ;

base_table_index_def:
    index_type identifier '(' index_column_commalist ')' index_option_opt
      { $$ = NODE(DLP_RW_INDEX, $2, NODE($1, NODE(DLP_RW_ON, nullptr, $4), $6)); }
  | index_type LEX_RW_INDEX identifier '(' index_column_commalist ')' index_option_opt
      { $$ = NODE(DLP_RW_INDEX, $3, NODE($1, NODE(DLP_RW_ON, nullptr, $5), $7)); }
  | LEX_RW_INDEX LEX_RW_GROUP owner_table identifier '(' column_commalist ')'
      { $$ = NODE(DLP_RW_INDEX, NODE(DLP_RW_GROUP, $3, $4), $6); }
  ;

create_index:
    LEX_RW_CREATE index_type LEX_RW_INDEX column LEX_RW_ON table '(' index_column_commalist ')'
      index_option_opt LEX_RW_IN id_string zuvo_with
      {
        dl_node_t* kind = NODE($2, NODE(DLP_RW_ON, $6, $8), $10);
        $$ = NODE(DLP_RW_CREATE, NODE(DLP_RW_INDEX, $4, kind), NODE(DLP_RW_IN, $12, $13));
      }
  | LEX_RW_CREATE index_type LEX_RW_INDEX column_ref '(' index_column_commalist ')'
      index_option_opt LEX_RW_IN id_string zuvo_with
      {
        dl_node_t* kind = NODE($2, NODE(DLP_RW_ON, QUALIFIER($4), $6), $8);
        $$ = NODE(DLP_RW_CREATE, NODE(DLP_RW_INDEX, UNQUALIFIED($4), kind),
                  NODE(DLP_RW_IN, $10, $11));
      }
  | LEX_RW_CREATE index_type LEX_RW_INDEX '(' table ')' column_ref '(' index_column_commalist ')'
      index_option_opt LEX_RW_IN id_string zuvo_with
      {
        dl_node_t* source = NODE(DLP_QUALIFY_SOURCE, $5, QUALIFIER($7));
        dl_node_t* kind = NODE($2, NODE(DLP_RW_ON, source, $9), $11);
        $$ = NODE(DLP_RW_CREATE, NODE(DLP_RW_INDEX, UNQUALIFIED($7), kind),
                  NODE(DLP_RW_IN, $13, $14));
      }
  | LEX_RW_CREATE LEX_RW_INDEX LEX_RW_GROUP owner_table domain '(' column_ref_commalist ')'
      LEX_RW_IN id_string zuvo_with
      {
        $$ = NODE(DLP_RW_CREATE, NODE(DLP_RW_INDEX, NODE(DLP_RW_GROUP, $4, $5), $7),
                  NODE(DLP_RW_IN, $10, $11));
      }
  ;

index_type:
    LEX_RW_CUSTOM     { $$ = DLP_RW_CUSTOM; }
  | LEX_RW_FULLTEXT   { $$ = DLP_RW_FULLTEXT; }
  | LEX_RW_NATIVE     { $$ = DLP_RW_NATIVE; }
  | LEX_RW_VORQUAL    { $$ = DLP_RW_VORQUAL; }
  | LEX_RW_VEDUVADOD  { $$ = DLP_RW_VEDUVADOD; }
  ;

index_column_commalist:
    index_column_substring                             { $$ = $1; }
  | index_column_commalist ',' index_column_substring  { $$ = LIST($1, $3); }
  ;

index_column_substring:
    column              { $$ = $1; }
  | substring_function  { $$ = $1; }
  ;

index_option_opt:
    %empty             { $$ = nullptr; }
  | index_option_list  { $$ = $1; }
  ;

index_option_list:
    index_option                    { $$ = $1; }
  | index_option_list index_option  { $$ = LIST($1, $2); }
  ;

index_option:
    LEX_RW_KEYWORDING        { $$ = BARE(DLP_RW_KEYWORDING); }
  | LEX_RW_PROXIMITY         { $$ = BARE(DLP_RW_PROXIMITY); }
  | LEX_RW_CASE_INSENSITIVE  { $$ = BARE(DLP_RW_CASE_INSENSITIVE); }
  | LEX_RW_CASE_SENSITIVE    { $$ = BARE(DLP_RW_CASE_SENSITIVE); }
  | LEX_RW_STANDALONE        { $$ = BARE(DLP_RW_STANDALONE); }
  | LEX_RW_BITMAP            { $$ = BARE(DLP_RW_BITMAP); }
  | LEX_RW_EXCLUDED_WORDS    { $$ = BARE(DLP_RW_EXCLUDED_WORDS); }
  | LEX_RW_PHONETIC          { $$ = BARE(DLP_RW_PHONETIC); }
  | LEX_RW_PREJOIN table     { $$ = NODE(DLP_RW_PREJOIN, $2, nullptr); }
  | LEX_RW_RECORD_SPECIFIC   { $$ = BARE(DLP_RW_RECORD_SPECIFIC); }
  | LEX_RW_RECORD_COMPLEX    { $$ = BARE(DLP_RW_RECORD_COMPLEX); }
  | LEX_RW_PHYSICAL identifier  { $$ = NODE(DLP_RW_PHYSICAL, $2, nullptr); }
  ;

/* ---- Conditional expressions, aggregates and general functions ---- */

generic_scalar_func:
    case_operation     { $$ = $1; }
  | generic_cast_func  { $$ = $1; }
  | external_func      { $$ = $1; }
  | extract_func       { $$ = $1; }
  | convert_func       { $$ = $1; }
  | status_func        { $$ = $1; }
  | ifnull_func        { $$ = $1; }
  | segment_func       { $$ = $1; }
  | greatest_func      { $$ = $1; }
  | least_func         { $$ = $1; }
  | odbc_function odbc_system_func '}'  { $$ = $2; }
  ;

case_operation:
    LEX_RW_CASE case_when_clause_list LEX_RW_END  { $$ = NODE(DLP_RW_CASE, nullptr, $2); }
  | LEX_RW_CASE case_when_clause_list LEX_RW_ELSE scalar_exp LEX_RW_END
      { $$ = NODE(DLP_RW_CASE, nullptr, WITH_ELSE($2, $4)); }
  | LEX_RW_CASE scalar_exp case2_when_clause_list LEX_RW_END
      { $$ = NODE(DLP_RW_CASE, $2, $3); }
  | LEX_RW_CASE scalar_exp case2_when_clause_list LEX_RW_ELSE scalar_exp LEX_RW_END
      { $$ = NODE(DLP_RW_CASE, $2, WITH_ELSE($3, $5)); }
  | LEX_RW_NULLIF '(' scalar_exp ',' scalar_exp ')'
      {
        dl_node_t* when = NODE(DLP_RW_WHEN, NODE(DLP_EQ, $3, $5), BARE(DLP_RW_NULL));
        $$ = NODE(DLP_RW_CASE, nullptr, WITH_ELSE(when, $3));
      }
  | LEX_RW_COALESCE '(' scalar_exp_commalist ')'  { $$ = dlp_leaf_coalesce(yyscanner, $3); }
  | LEX_IF '(' cond_exp ',' scalar_exp ',' scalar_exp ')'
      { $$ = NODE(DLP_RW_CASE, nullptr, WITH_ELSE(NODE(DLP_RW_WHEN, $3, $5), $7)); }
  | decode_operation  { $$ = $1; }
  ;

case_when_clause:
    LEX_RW_WHEN cond_exp LEX_RW_THEN scalar_exp  { $$ = NODE(DLP_RW_WHEN, $2, $4); }
  ;

case2_when_clause:
    LEX_RW_WHEN scalar_exp LEX_RW_THEN scalar_exp  { $$ = NODE(DLP_RW_WHEN, $2, $4); }
  ;

/* DECODE pairs its arguments from the left; an odd one at the end is the
 * default. */
decode_operation:
    LEX_RW_DECODE '(' scalar_exp ',' decode_list ')'
      { $$ = NODE(DLP_RW_CASE, $3, $5); }
  | LEX_RW_DECODE '(' scalar_exp ',' decode_list ',' scalar_exp ')'
      { $$ = NODE(DLP_RW_CASE, $3, WITH_ELSE($5, $7)); }
  | LEX_RW_DECODE '(' cond_exp ',' decode_list ')'
      { $$ = NODE(DLP_RW_CASE, $3, $5); }
  | LEX_RW_DECODE '(' cond_exp ',' decode_list ',' scalar_exp ')'
      { $$ = NODE(DLP_RW_CASE, $3, WITH_ELSE($5, $7)); }
  ;

decode_list:
    decode_item                  { $$ = $1; }
  | decode_list ',' decode_item  { $$ = LIST($1, $3); }
  ;

decode_item:
    scalar_exp ',' scalar_exp  { $$ = NODE(DLP_RW_WHEN, $1, $3); }
  ;

external_func:
    LEX_EXTERNAL '(' lit_string ',' lit_string ',' scalar_exp ',' lit_string ')'
      { $$ = SLOTS6(DLP_EXTERNAL, $3, $5, $7, $9, nullptr, nullptr); }
  | LEX_EXTERNAL '(' lit_string ',' lit_string ',' scalar_exp ',' lit_string ',' lit_string ')'
      { $$ = SLOTS6(DLP_EXTERNAL, $3, $5, $7, $9, $11, nullptr); }
  | LEX_EXTERNAL '(' lit_string ',' lit_string ',' scalar_exp ',' lit_string ',' lit_string ','
      lit_integer ')'
      { $$ = SLOTS6(DLP_EXTERNAL, $3, $5, $7, $9, $11, $13); }
  ;

extract_func:
    LEX_RW_EXTRACT '(' extract_field LEX_RW_FROM scalar_exp ')'
      { $$ = NODE(DLP_RW_EXTRACT, $3, $5); }
  ;

extract_field:
    LEX_RW_YEAR             { $$ = BARE(DLP_RW_YEAR); }
  | LEX_RW_MONTH            { $$ = BARE(DLP_RW_MONTH); }
  | LEX_RW_DAY              { $$ = BARE(DLP_RW_DAY); }
  | LEX_RW_HOUR             { $$ = BARE(DLP_RW_HOUR); }
  | LEX_RW_MINUTE           { $$ = BARE(DLP_RW_MINUTE); }
  | LEX_RW_SECOND           { $$ = BARE(DLP_RW_SECOND); }
  | LEX_RW_TIMEZONE_HOUR    { $$ = BARE(DLP_RW_TIMEZONE_HOUR); }
  | LEX_RW_TIMEZONE_MINUTE  { $$ = BARE(DLP_RW_TIMEZONE_MINUTE); }
  | lit_string              { $$ = $1; }
  | ident                   { $$ = $1; }
  ;

status_func:
    LEX_STATUS '(' string ')'  { $$ = NODE(DLP_STATUS, $3, nullptr); }
  ;

ifnull_func:
    LEX_RW_IFNULL '(' scalar_exp ',' scalar_exp ')'  { $$ = NODE(DLP_RW_IFNULL, $3, $5); }
  | LEX_IFNULL '(' scalar_exp ',' scalar_exp ')'     { $$ = NODE(DLP_RW_IFNULL, $3, $5); }
  | LEX_RW_NVL '(' scalar_exp ',' scalar_exp ')'     { $$ = NODE(DLP_RW_IFNULL, $3, $5); }
  ;

greatest_func:
    LEX_RW_GREATEST '(' scalar_exp_commalist ')'  { $$ = NODE(DLP_RW_GREATEST, $3, nullptr); }
  ;

least_func:
    LEX_RW_LEAST '(' scalar_exp_commalist ')'  { $$ = NODE(DLP_RW_LEAST, $3, nullptr); }
  ;

odbc_system_func:
    LEX_RW_DATABASE '(' ')'  { $$ = BARE(DLP_RW_DATABASE); }
  | LEX_RW_USER '(' ')'      { $$ = BARE(DLP_RW_USER); }
  ;

odbc_function:
    LEX_ODBCFN  { dlp_yy_dialect(yyscanner, DLP_SYNTAX_ODBC); }
  ;

/* ---- Casts, data types and conversions ---- */

generic_cast_func:
    LEX_RW_CAST '(' scalar_exp LEX_RW_AS domain ')'  { $$ = NODE(DLP_RW_CAST, $3, $5); }
  ;

numeric_cast_func:
    LEX_RW_CAST '(' scalar_exp LEX_RW_AS numeric_data_type ')'  { $$ = NODE(DLP_RW_CAST, $3, $5); }
  ;

character_cast_func:
    LEX_RW_CAST '(' scalar_exp LEX_RW_AS character_data_type ')'
      { $$ = NODE(DLP_RW_CAST, $3, $5); }
  ;

bit_cast_func:
    LEX_RW_CAST '(' scalar_exp LEX_RW_AS bit_data_type ')'  { $$ = NODE(DLP_RW_CAST, $3, $5); }
  ;

datetime_cast_func:
    LEX_RW_CAST '(' scalar_exp LEX_RW_AS datetime_data_type ')'
      { $$ = NODE(DLP_RW_CAST, $3, $5); }
  ;

interval_cast_func:
    LEX_RW_CAST '(' scalar_exp LEX_RW_AS interval_data_type ')'
      { $$ = NODE(DLP_RW_CAST, $3, $5); }
  ;

numeric_data_type:
    LEX_RW_NUMERIC                                { $$ = BARE(DLP_RW_NUMERIC); }
  | LEX_RW_NUMERIC '(' precision ')'              { $$ = NODE(DLP_RW_NUMERIC, $3, nullptr); }
  | LEX_RW_NUMERIC '(' precision ',' scale ')'    { $$ = NODE(DLP_RW_NUMERIC, $3, $5); }
  | LEX_RW_DECIMAL                                { $$ = BARE(DLP_RW_DECIMAL); }
  | LEX_RW_DECIMAL '(' precision ')'              { $$ = NODE(DLP_RW_DECIMAL, $3, nullptr); }
  | LEX_RW_DECIMAL '(' precision ',' scale ')'    { $$ = NODE(DLP_RW_DECIMAL, $3, $5); }
  | LEX_RW_INTEGER num_datatype_lgth
      { $$ = $2 ? NODE(DLP_KT_DATATYPE, CODE_LEAF(300), $2) : BARE(DLP_RW_INTEGER); }
  | LEX_RW_SMALLINT num_datatype_lgth
      { $$ = $2 ? NODE(DLP_KT_DATATYPE, CODE_LEAF(302), $2) : BARE(DLP_RW_SMALLINT); }
  | float_data_type num_datatype_lgth             { $$ = NODE($1, $2, nullptr); }
  | LEX_KTDATATYPE num_datatype_lgth              { $$ = NODE(DLP_KT_DATATYPE, CODE_LEAF($1), $2); }
  ;

float_data_type:
    LEX_RW_FLOAT   { $$ = DLP_RW_FLOAT; }
  | LEX_RW_REAL    { $$ = DLP_RW_REAL; }
  | LEX_RW_DOUBLE  { $$ = DLP_RW_DOUBLE; }
  ;

num_datatype_lgth:
    %empty                    { $$ = nullptr; }
  | '(' precision ')'         { $$ = $2; }
  | LEX_RW_LENGTH precision   { $$ = $2; }
  ;

character_data_type:
    LEX_RW_CHARACTER '(' lit_integer ')'        { $$ = NODE(DLP_RW_CHARACTER, $3, nullptr); }
  | LEX_RW_CHARACTER LEX_RW_LENGTH lit_integer  { $$ = NODE(DLP_RW_CHARACTER, $3, nullptr); }
  | LEX_RW_VARCHAR '(' lit_integer ')'          { $$ = NODE(DLP_RW_VARCHAR, $3, nullptr); }
  | LEX_RW_VARCHAR LEX_RW_LENGTH lit_integer    { $$ = NODE(DLP_RW_VARCHAR, $3, nullptr); }
  | LEX_KTDATATYPE_CHAR '(' lit_integer ')'
      { $$ = NODE(DLP_KT_DATATYPE, CODE_LEAF($1), $3); }
  | LEX_KTDATATYPE_CHAR LEX_RW_LENGTH lit_integer
      { $$ = NODE(DLP_KT_DATATYPE, CODE_LEAF($1), $3); }
  ;

bit_data_type:
    LEX_RW_BIT '(' precision ')'          { $$ = NODE(DLP_RW_BIT, $3, nullptr); }
  | LEX_RW_BIT_VARYING '(' precision ')'  { $$ = NODE(DLP_RW_BIT_VARYING, $3, nullptr); }
  ;

datetime_data_type:
    LEX_RW_DATE                             { $$ = BARE(DLP_RW_DATE); }
  | LEX_KTDATATYPE_DATE num_datatype_lgth   { $$ = NODE(DLP_KT_DATATYPE, CODE_LEAF($1), $2); }
  | time_data_type                          { $$ = $1; }
  | time_data_type LEX_RW_WITH LEX_TIMEZONE { $$ = NODE(DLP_RW_WITH, $1, BARE(DLP_TIMEZONE)); }
  ;

time_data_type:
    LEX_RW_TIME                         { $$ = BARE(DLP_RW_TIME); }
  | LEX_RW_TIME '(' scale ')'           { $$ = NODE(DLP_RW_TIME, $3, nullptr); }
  | LEX_RW_TIME LEX_RW_LENGTH scale     { $$ = NODE(DLP_RW_TIME, $3, nullptr); }
  | LEX_RW_TIMESTAMP                    { $$ = BARE(DLP_RW_TIMESTAMP); }
  | LEX_RW_TIMESTAMP '(' scale ')'      { $$ = NODE(DLP_RW_TIMESTAMP, $3, nullptr); }
  ;

interval_data_type:
    LEX_RW_INTERVAL interval_start_end  { $$ = NODE(DLP_RW_INTERVAL, $2, nullptr); }
  ;

convert_func:
    LEX_CONVERT '(' scalar_exp ',' lit_string ')'
      { $$ = SLOTS(DLP_CONVERT, 4, $3, $5, nullptr, nullptr); }
  | LEX_CONVERT '(' scalar_exp ',' lit_string ',' lit_integer ')'
      { $$ = SLOTS(DLP_CONVERT, 4, $3, $5, $7, nullptr); }
  | LEX_CONVERT '(' scalar_exp ',' lit_string ',' opt_lit_integer ',' lit_string ')'
      { $$ = SLOTS(DLP_CONVERT, 4, $3, $5, $7, $9); }
  | ss_convert_func    { $$ = $1; }
  | odbc_convert_func  { $$ = $1; }
  ;

odbc_convert_func:
    odbc_function LEX_RW_CONVERT '(' scalar_exp ',' odbc_sql_datatype ')' '}'
      { $$ = SLOTS(DLP_CONVERT, 4, $4, $6, nullptr, nullptr); }
  ;

odbc_sql_datatype:
    LEX_RW_SQL_BIGINT          { $$ = TYPE_LEAF(303); }
  | LEX_RW_SQL_BIT             { $$ = TYPE_LEAF(501); }
  | LEX_RW_SQL_CHAR            { $$ = TYPE_LEAF(100); }
  | LEX_RW_SQL_DOUBLE          { $$ = TYPE_LEAF(605); }
  | LEX_RW_SQL_FLOAT           { $$ = TYPE_LEAF(600); }
  | LEX_RW_SQL_INTEGER         { $$ = TYPE_LEAF(300); }
  | LEX_RW_SQL_LONGVARBINARY   { $$ = TYPE_LEAF(1900); }
  | LEX_RW_SQL_LONGVARCHAR     { $$ = TYPE_LEAF(1800); }
  | LEX_RW_SQL_SMALLINT        { $$ = TYPE_LEAF(302); }
  | LEX_RW_SQL_DATE            { $$ = TYPE_LEAF(1007); }
  | LEX_RW_SQL_TIME            { $$ = TYPE_LEAF(1101); }
  | LEX_RW_SQL_TIMESTAMP       { $$ = TYPE_LEAF(1207); }
  | LEX_RW_SQL_TINYINT         { $$ = TYPE_LEAF(301); }
  | LEX_RW_SQL_VARCHAR         { $$ = TYPE_LEAF(1700); }
  | LEX_RW_SQL_WCHAR           { $$ = TYPE_LEAF(102); }
  | LEX_RW_SQL_WLONGVARCHAR    { $$ = TYPE_LEAF(1802); }
  | LEX_RW_SQL_WVARCHAR        { $$ = TYPE_LEAF(1702); }
  ;

/* Type first, value second; the style number is read and dropped. */
ss_convert_func:
    LEX_RW_CONVERT '(' ss_datatype ss_convert_lgth ',' scalar_exp ss_convert_style ')'
      { $$ = SLOTS(DLP_CONVERT, 4, $6, $3, $4, LITERAL("TRUN")); }
  ;

ss_datatype:
    LEX_KTDATATYPE       { $$ = TYPE_LEAF($1); }
  | LEX_KTDATATYPE_CHAR  { $$ = TYPE_LEAF($1); }
  | LEX_KTDATATYPE_DATE  { $$ = TYPE_LEAF($1); }
  | LEX_RW_CHARACTER     { $$ = TYPE_LEAF(100); }
  | LEX_RW_VARCHAR       { $$ = TYPE_LEAF(1700); }
  | LEX_RW_INTEGER       { $$ = TYPE_LEAF(300); }
  | LEX_RW_SMALLINT      { $$ = TYPE_LEAF(302); }
  | LEX_RW_FLOAT         { $$ = TYPE_LEAF(600); }
  ;

ss_convert_lgth:
    %empty                 { $$ = nullptr; }
  | '(' lit_integer ')'    { $$ = $2; }
  ;

ss_convert_style:
    %empty        { $$ = nullptr; }
  | ',' integer   { $$ = $2; }
  ;

/* Oracle conversions become $CONVERT with the picture or zone quoted into
 * the option text. */
to_number_func:
    LEX_RW_TO_NUMBER '(' string_arg ')'
      { $$ = SLOTS(DLP_CONVERT, 4, $3, LITERAL("DOUBLE"), nullptr, nullptr); }
  | LEX_RW_TO_NUMBER '(' string_arg ',' lit_string ')'
      { $$ = SLOTS(DLP_CONVERT, 4, $3, LITERAL("DOUBLE"), nullptr, OPTION1("ORANPIC", $5)); }
  | LEX_RW_TO_NUMBER '(' string_arg ',' lit_string ',' lit_string ')'
      { $$ = SLOTS(DLP_CONVERT, 4, $3, LITERAL("DOUBLE"), nullptr, OPTION1("ORANPIC", $5)); }
  ;

to_date_func:
    LEX_RW_TO_DATE '(' string_arg ')'
      { $$ = SLOTS(DLP_CONVERT, 4, $3, LITERAL("ORACLE DATETIME"), nullptr, nullptr); }
  | LEX_RW_TO_DATE '(' string_arg ',' lit_string ')'
      {
        $$ = SLOTS(DLP_CONVERT, 4, $3, LITERAL("ORACLE DATETIME"), nullptr,
                   OPTION1("ORADPIC", $5));
      }
  | LEX_RW_TO_DATE '(' string_arg ',' lit_string ',' lit_string ')'
      {
        $$ = SLOTS(DLP_CONVERT, 4, $3, LITERAL("ORACLE DATETIME"), nullptr,
                   OPTION1("ORADPIC", $5));
      }
  ;

string_arg:
    character_string_exp  { $$ = $1; }
  | column_ref            { $$ = $1; }
  ;

ora_datetime_func:
    LEX_RW_SYS_EXTRACT_UTC '(' scalar_exp ')'
      {
        $$ = SLOTS(DLP_CONVERT, 4, $3, LITERAL("ORACLE DATETIME"), nullptr,
                   LITERAL("OUTTZ=UTC OUTFMT=YYYYMMDDHHNNSS"));
      }
  | LEX_RW_SYSDATE
      {
        $$ = SLOTS(DLP_CONVERT, 4, BARE(DLP_RW_CURRENT_TIMESTAMP), LITERAL("ORACLE DATETIME"),
                   nullptr, nullptr);
      }
  | LEX_RW_SYSTIMESTAMP
      {
        $$ = SLOTS(DLP_CONVERT, 4, BARE(DLP_RW_CURRENT_TIMESTAMP), LITERAL("ORACLE DATETIME"),
                   nullptr, LITERAL("OUTFMT=YYYYMMDDHHNNSSFF"));
      }
  | LEX_RW_NEW_TIME '(' scalar_exp ',' lit_string ',' lit_string ')'
      {
        $$ = SLOTS(DLP_CONVERT, 4, $3, LITERAL("ORACLE DATETIME"), nullptr,
                   dlp_yy_zone_options(yyscanner, $5, $7));
      }
  | to_date_func  { $$ = $1; }
  ;

datetime_scalar_func:
    datetime_cast_func   { $$ = $1; }
  | calc_date_func       { $$ = $1; }
  | ora_datetime_func    { $$ = $1; }
  | odbc_function odbc_datetime_func '}'  { $$ = $2; }
  ;

/* ---- Numeric functions ---- */

numeric_scalar_func:
    bit_length_func        { $$ = $1; }
  | numeric_cast_func      { $$ = $1; }
  | character_length_func  { $$ = $1; }
  | octet_length_func      { $$ = $1; }
  | position_func          { $$ = $1; }
  | instr_func             { $$ = $1; }
  | random_func            { $$ = $1; }
  | modulus_func           { $$ = $1; }
  | round_func             { $$ = $1; }
  | trunc_func             { $$ = $1; }
  | sequence_func          { $$ = $1; }
  | column_length_func     { $$ = $1; }
  | score_func             { $$ = $1; }
  | cmp_dates_func         { $$ = $1; }
  | distance_func          { $$ = $1; }
  | ceiling_func           { $$ = $1; }
  | floor_func             { $$ = $1; }
  | abs_func               { $$ = $1; }
  | power_func             { $$ = $1; }
  | to_number_func         { $$ = $1; }
  | data_length_func       { $$ = $1; }
  | unary_math_func        { $$ = $1; }
  | div_func               { $$ = $1; }
  | log_func               { $$ = $1; }
  | pi_func                { $$ = $1; }
  | odbc_function odbc_numeric_func '}'  { $$ = $2; }
  ;

bit_length_func:
    LEX_RW_BIT_LENGTH '(' character_string_exp ')'  { $$ = NODE(DLP_RW_BIT_LENGTH, $3, nullptr); }
  | LEX_RW_BIT_LENGTH '(' generic_exp ')'           { $$ = NODE(DLP_RW_BIT_LENGTH, $3, nullptr); }
  ;

character_length_func:
    LEX_RW_CHARACTER_LENGTH '(' character_string_exp ')'
      { $$ = NODE(DLP_RW_CHARACTER_LENGTH, $3, nullptr); }
  | LEX_RW_CHARACTER_LENGTH '(' generic_exp ')'
      { $$ = NODE(DLP_RW_CHARACTER_LENGTH, $3, nullptr); }
  | oracle_length '(' character_string_exp ')'
      { $$ = NODE(DLP_RW_CHARACTER_LENGTH, $3, nullptr); }
  | oracle_length '(' generic_exp ')'
      { $$ = NODE(DLP_RW_CHARACTER_LENGTH, $3, nullptr); }
  ;

oracle_length:
    LEX_RW_LENGTH  { dlp_yy_dialect(yyscanner, DLP_SYNTAX_ORACLE); }
  ;

octet_length_func:
    LEX_RW_OCTET_LENGTH '(' character_string_exp ')'
      { $$ = NODE(DLP_RW_OCTET_LENGTH, $3, nullptr); }
  | LEX_RW_OCTET_LENGTH '(' generic_exp ')'  { $$ = NODE(DLP_RW_OCTET_LENGTH, $3, nullptr); }
  ;

position_func:
    LEX_RW_POSITION '(' generic_cs_exp LEX_RW_IN generic_cs_exp ')'
      { $$ = NODE(DLP_RW_POSITION, $3, $5); }
  ;

instr_func:
    LEX_RW_INSTR '(' character_string_exp ',' character_string_exp ')'
      { $$ = NODE(DLP_RW_POSITION, $5, $3); }
  | LEX_RW_INSTR '(' character_string_exp ',' character_string_exp ',' position ')'
      { $$ = NODE(DLP_RW_INSTR, NODE(DLP_RW_POSITION, $5, $3), $7); }
  | LEX_RW_INSTR '(' character_string_exp ',' character_string_exp ',' position ',' integer ')'
      { $$ = NODE(DLP_RW_INSTR, NODE(DLP_RW_POSITION, $5, $3), NODE(DLP_OCCURRENCE, $7, $9)); }
  ;

column_length_func:
    LEX_COLUMN_LENGTH '(' column_ref ')'  { $$ = NODE(DLP_COLUMN_LENGTH, $3, nullptr); }
  ;

data_length_func:
    LEX_DATA_LENGTH '(' generic_exp ')'  { $$ = NODE(DLP_DATA_LENGTH, $3, nullptr); }
  ;

modulus_func:
    LEX_RW_MOD '(' scalar_exp ',' scalar_exp ')'  { $$ = NODE(DLP_RW_MOD, $3, $5); }
  ;

round_func:
    LEX_RW_ROUND '(' scalar_exp ')'                   { $$ = NODE(DLP_RW_ROUND, $3, nullptr); }
  | LEX_RW_ROUND '(' scalar_exp ',' signed_scale ')'  { $$ = NODE(DLP_RW_ROUND, $3, $5); }
  | LEX_RW_ROUND '(' scalar_exp ',' lit_string ')'    { $$ = NODE(DLP_RW_ROUND, $3, $5); }
  ;

trunc_func:
    LEX_RW_TRUNC '(' scalar_exp ')'                   { $$ = NODE(DLP_RW_TRUNC, $3, nullptr); }
  | LEX_RW_TRUNC '(' scalar_exp ',' signed_scale ')'  { $$ = NODE(DLP_RW_TRUNC, $3, $5); }
  | LEX_RW_TRUNC '(' scalar_exp ',' lit_string ')'    { $$ = NODE(DLP_RW_TRUNC, $3, $5); }
  ;

ceiling_func:  LEX_RW_CEILING '(' numeric_arg ')'  { $$ = NODE(DLP_RW_CEILING, $3, nullptr); } ;
floor_func:    LEX_RW_FLOOR '(' numeric_arg ')'    { $$ = NODE(DLP_RW_FLOOR, $3, nullptr); } ;
abs_func:      LEX_RW_ABS '(' numeric_arg ')'      { $$ = NODE(DLP_RW_ABS, $3, nullptr); } ;

power_func:
    LEX_RW_POWER '(' numeric_arg ',' numeric_arg ')'  { $$ = NODE(DLP_RW_POWER, $3, $5); }
  ;

div_func:
    LEX_RW_DIV '(' numeric_arg ',' numeric_arg ')'  { $$ = NODE(DLP_RW_DIV, $3, $5); }
  ;

log_func:
    LEX_RW_LOG '(' numeric_arg ')'                  { $$ = NODE(DLP_RW_LOG, nullptr, $3); }
  | LEX_RW_LOG '(' numeric_arg ',' numeric_arg ')'  { $$ = NODE(DLP_RW_LOG, $3, $5); }
  ;

pi_func:  LEX_RW_PI '(' ')'  { $$ = BARE(DLP_RW_PI); } ;

/* One numeric argument on the left: the exponential, logarithmic, sign,
 * root and trigonometric functions. */
unary_math_func:
    unary_math_word '(' numeric_arg ')'  { $$ = NODE($1, $3, nullptr); }
  | LEX_RW_ATAN2 '(' numeric_arg ',' numeric_arg ')'   { $$ = NODE(DLP_RW_ATAN2, $3, $5); }
  | LEX_RW_ATAN2D '(' numeric_arg ',' numeric_arg ')'  { $$ = NODE(DLP_RW_ATAN2D, $3, $5); }
  ;

unary_math_word:
    LEX_RW_EXP      { $$ = DLP_RW_EXP; }
  | LEX_RW_LN       { $$ = DLP_RW_LN; }
  | LEX_RW_DEGREES  { $$ = DLP_RW_DEGREES; }
  | LEX_RW_RADIANS  { $$ = DLP_RW_RADIANS; }
  | LEX_RW_SIGN     { $$ = DLP_RW_SIGN; }
  | LEX_RW_CBRT     { $$ = DLP_RW_CBRT; }
  | LEX_RW_SQRT     { $$ = DLP_RW_SQRT; }
  | LEX_RW_ACOS     { $$ = DLP_RW_ACOS; }
  | LEX_RW_ACOSD    { $$ = DLP_RW_ACOSD; }
  | LEX_RW_ACOSH    { $$ = DLP_RW_ACOSH; }
  | LEX_RW_ASIN     { $$ = DLP_RW_ASIN; }
  | LEX_RW_ASIND    { $$ = DLP_RW_ASIND; }
  | LEX_RW_ASINH    { $$ = DLP_RW_ASINH; }
  | LEX_RW_ATAN     { $$ = DLP_RW_ATAN; }
  | LEX_RW_ATAND    { $$ = DLP_RW_ATAND; }
  | LEX_RW_ATANH    { $$ = DLP_RW_ATANH; }
  | LEX_RW_COS      { $$ = DLP_RW_COS; }
  | LEX_RW_COSD     { $$ = DLP_RW_COSD; }
  | LEX_RW_COSH     { $$ = DLP_RW_COSH; }
  | LEX_RW_COT      { $$ = DLP_RW_COT; }
  | LEX_RW_COTD     { $$ = DLP_RW_COTD; }
  | LEX_RW_SIN      { $$ = DLP_RW_SIN; }
  | LEX_RW_SIND     { $$ = DLP_RW_SIND; }
  | LEX_RW_SINH     { $$ = DLP_RW_SINH; }
  | LEX_RW_TAN      { $$ = DLP_RW_TAN; }
  | LEX_RW_TAND     { $$ = DLP_RW_TAND; }
  | LEX_RW_TANH     { $$ = DLP_RW_TANH; }
  ;

random_func:
    LEX_RANDOM                       { $$ = BARE(DLP_RANDOM); }
  | LEX_RANDOM '(' random_seed ')'   { $$ = NODE(DLP_RANDOM, $3, nullptr); }
  ;

sequence_func:
    LEX_SEQUENCE '(' seq_name ')'                 { $$ = NODE(DLP_SEQUENCE, $3, nullptr); }
  | LEX_SEQUENCE '(' seq_name ',' lit_string ')'  { $$ = NODE(DLP_SEQUENCE, $3, $5); }
  ;

seq_name:
    identifier  { $$ = $1; }
  | lit_string  { $$ = $1; }
  ;

score_func:
    LEX_SCORE                                     { $$ = BARE(DLP_SCORE); }
  | LEX_SCORE '(' ')'                             { $$ = BARE(DLP_SCORE); }
  | LEX_SCORE '(' scalar_exp ')'                  { $$ = NODE(DLP_SCORE, $3, nullptr); }
  | LEX_SCORE '(' scalar_exp ',' scalar_exp ')'   { $$ = NODE(DLP_SCORE, $3, $5); }
  | LEX_SCORE '(' ',' scalar_exp ')'              { $$ = NODE(DLP_SCORE, nullptr, $4); }
  ;

cmp_dates_func:
    LEX_COMPARE_DATES '(' date_arg ',' date_arg ')'
      { $$ = SLOTS(DLP_COMPARE_DATES, 4, $3, $5, nullptr, nullptr); }
  | LEX_COMPARE_DATES '(' date_arg ',' date_arg ',' extract_field ')'
      { $$ = SLOTS(DLP_COMPARE_DATES, 4, $3, $5, $7, nullptr); }
  | LEX_COMPARE_DATES '(' date_arg ',' date_arg ',' extract_field ',' lit_string ')'
      { $$ = SLOTS(DLP_COMPARE_DATES, 4, $3, $5, $7, $9); }
  | LEX_COMPARE_DATES '(' date_arg ',' date_arg ',' ',' lit_string ')'
      { $$ = SLOTS(DLP_COMPARE_DATES, 4, $3, $5, nullptr, $8); }
  ;

distance_func:
    LEX_DISTANCE '(' distance_varg ')'  { $$ = NODE(DLP_DISTANCE, $3, nullptr); }
  ;

/* One to four values; a fifth argument, the unit, is a string. */
distance_varg:
    scalar_exp                                { $$ = $1; }
  | scalar_exp ',' scalar_exp                 { $$ = LIST($1, $3); }
  | scalar_exp ',' scalar_exp ',' scalar_exp  { $$ = LIST(LIST($1, $3), $5); }
  | scalar_exp ',' scalar_exp ',' scalar_exp ',' scalar_exp
      { $$ = LIST(LIST(LIST($1, $3), $5), $7); }
  | scalar_exp ',' scalar_exp ',' scalar_exp ',' scalar_exp ',' lit_string
      { $$ = LIST(LIST(LIST(LIST($1, $3), $5), $7), $9); }
  ;

odbc_numeric_func:
    abs_func      { $$ = $1; }
  | ceiling_func  { $$ = $1; }
  | floor_func    { $$ = $1; }
  | modulus_func  { $$ = $1; }
  | power_func    { $$ = $1; }
  | LEX_RW_RAND '(' ')'              { $$ = BARE(DLP_RANDOM); }
  | LEX_RW_RAND '(' random_seed ')'  { $$ = NODE(DLP_RANDOM, $3, nullptr); }
  | LEX_RW_ROUND '(' scalar_exp ',' signed_scale ')'  { $$ = NODE(DLP_RW_ROUND, $3, $5); }
  ;

/* ---- Character, pattern and text-search functions ---- */

character_scalar_func:
    soundex_func         { $$ = $1; }
  | character_cast_func  { $$ = $1; }
  | fold_function        { $$ = $1; }
  | substring_function   { $$ = $1; }
  | trim_function        { $$ = $1; }
  | pad_function         { $$ = $1; }
  | one_string_func      { $$ = $1; }
  | getenv_func          { $$ = $1; }
  | chr_func             { $$ = $1; }
  | lookup_func          { $$ = $1; }
  | xml_func             { $$ = $1; }
  | hilit_kwds_func      { $$ = $1; }
  | hilit_crit_func      { $$ = $1; }
  | strip_sql_func       { $$ = $1; }
  | string_function      { $$ = $1; }
  | replace_func         { $$ = $1; }
  | regexp_position_func   { $$ = $1; }
  | regexp_replace_func    { $$ = $1; }
  | regexp_substring_func  { $$ = $1; }
  | overlay_func         { $$ = $1; }
  | repeat_func          { $$ = $1; }
  | translate_func       { $$ = $1; }
  | base_func            { $$ = $1; }
  | quote_value_func     { $$ = $1; }
  | odbc_function odbc_string_func '}'  { $$ = $2; }
  | LEX_ODBCFNCHAR '(' numeric_exp ')' '}'  { $$ = NODE(DLP_RW_CHR, $3, nullptr); }
  | LEX_ODBCFNCHAR '(' column ')' '}'       { $$ = NODE(DLP_RW_CHR, $3, nullptr); }
  ;

substring_exp:
    character_string_exp  { $$ = $1; }
  | generic_exp           { $$ = $1; }
  | bit_string_exp        { $$ = $1; }
  ;

fold_function:
    LEX_RW_LOWER '(' character_string_exp ')'  { $$ = NODE(DLP_RW_LOWER, $3, nullptr); }
  | LEX_RW_LOWER '(' generic_exp ')'           { $$ = NODE(DLP_RW_LOWER, $3, nullptr); }
  | LEX_RW_UPPER '(' character_string_exp ')'  { $$ = NODE(DLP_RW_UPPER, $3, nullptr); }
  | LEX_RW_UPPER '(' generic_exp ')'           { $$ = NODE(DLP_RW_UPPER, $3, nullptr); }
  ;

/* Functions of one character or generic argument. */
one_string_func:
    one_string_word '(' generic_cs_exp ')'  { $$ = NODE($1, $3, nullptr); }
  ;

one_string_word:
    LEX_RW_INITCAP        { $$ = DLP_RW_INITCAP; }
  | LEX_PROPER            { $$ = DLP_RW_INITCAP; }
  | LEX_METAPHONE         { $$ = DLP_METAPHONE; }
  | LEX_DOUBLE_METAPHONE  { $$ = DLP_DOUBLE_METAPHONE; }
  | LEX_LJ                { $$ = DLP_LJ; }
  | LEX_RJ                { $$ = DLP_RJ; }
  | LEX_RW_REVERSE        { $$ = DLP_RW_REVERSE; }
  | LEX_QUOTE_IDENT       { $$ = DLP_QUOTE_IDENT; }
  ;

soundex_func:
    LEX_SOUNDEX '(' generic_cs_exp ')'  { $$ = NODE(DLP_SOUNDEX, $3, nullptr); }
  ;

repeat_func:
    LEX_RW_REPEAT '(' generic_cs_exp ',' integer ')'  { $$ = NODE(DLP_RW_REPEAT, $3, $5); }
  ;

chr_func:
    LEX_RW_CHR '(' numeric_exp ')'   { $$ = NODE(DLP_RW_CHR, $3, nullptr); }
  | LEX_RW_CHR '(' column ')'        { $$ = NODE(DLP_RW_CHR, $3, nullptr); }
  | LEX_RW_CHAR '(' numeric_exp ')'  { $$ = NODE(DLP_RW_CHR, $3, nullptr); }
  | LEX_RW_CHAR '(' column ')'       { $$ = NODE(DLP_RW_CHR, $3, nullptr); }
  ;

getenv_func:
    LEX_GETENV '(' string ')'  { $$ = NODE(DLP_GETENV, $3, nullptr); }
  ;

quote_value_func:
    LEX_QUOTE_LITERAL '(' scalar_exp ')'   { $$ = NODE(DLP_QUOTE_LITERAL, $3, nullptr); }
  | LEX_QUOTE_NULLABLE '(' scalar_exp ')'  { $$ = NODE(DLP_QUOTE_NULLABLE, $3, nullptr); }
  ;

base_func:
    LEX_BASE '(' scalar_exp ',' integer ',' integer ')'  { $$ = NODE(DLP_BASE, $3, LIST($5, $7)); }
  ;

substring_function:
    LEX_RW_SUBSTRING '(' substring_exp LEX_RW_FROM numeric_exp ')'
      { $$ = NODE(DLP_RW_SUBSTRING, $3, $5); }
  | LEX_RW_SUBSTRING '(' substring_exp LEX_RW_FROM numeric_exp LEX_RW_FOR numeric_exp ')'
      { $$ = NODE(DLP_RW_SUBSTRING, $3, NODE(DLP_RW_FOR, $5, $7)); }
  | LEX_RW_SUBSTRING '(' substring_exp ',' numeric_exp ',' numeric_exp ')'
      {
        dlp_yy_dialect(yyscanner, DLP_SYNTAX_SQLSERVER);
        $$ = NODE(DLP_RW_SUBSTRING, $3, NODE(DLP_RW_FOR, $5, $7));
      }
  | LEX_RW_SUBSTR '(' substring_exp ',' numeric_exp ')'
      { $$ = NODE(DLP_RW_SUBSTRING, $3, $5); }
  | LEX_RW_SUBSTR '(' substring_exp ',' numeric_exp ',' numeric_exp ')'
      { $$ = NODE(DLP_RW_SUBSTRING, $3, NODE(DLP_RW_FOR, $5, $7)); }
  ;

trim_function:
    LEX_RW_TRIM '(' trim_ltb generic_cs_exp LEX_RW_FROM generic_cs_exp ')'
      { $$ = NODE(DLP_RW_TRIM, $3, NODE(DLP_RW_FROM, $4, $6)); }
  | LEX_RW_TRIM '(' trim_ltb LEX_RW_FROM generic_cs_exp ')'
      { $$ = NODE(DLP_RW_TRIM, $3, $5); }
  | LEX_RW_TRIM '(' generic_cs_exp LEX_RW_FROM generic_cs_exp ')'
      { $$ = NODE(DLP_RW_TRIM, NODE(DLP_RW_FROM, $3, $5), nullptr); }
  | LEX_RW_TRIM '(' generic_cs_exp ')'
      { $$ = NODE(DLP_RW_TRIM, $3, nullptr); }
  | LEX_RW_LTRIM '(' generic_cs_exp ')'
      { $$ = NODE(DLP_RW_TRIM, BARE(DLP_RW_LEADING), $3); }
  | LEX_RW_LTRIM '(' generic_cs_exp ',' generic_cs_exp ')'
      { $$ = NODE(DLP_RW_TRIM, BARE(DLP_RW_LEADING), NODE(DLP_RW_FROM, $5, $3)); }
  | LEX_RW_RTRIM '(' generic_cs_exp ')'
      { $$ = NODE(DLP_RW_TRIM, BARE(DLP_RW_TRAILING), $3); }
  | LEX_RW_RTRIM '(' generic_cs_exp ',' generic_cs_exp ')'
      { $$ = NODE(DLP_RW_TRIM, BARE(DLP_RW_TRAILING), NODE(DLP_RW_FROM, $5, $3)); }
  ;

trim_ltb:
    LEX_RW_LEADING   { $$ = BARE(DLP_RW_LEADING); }
  | LEX_RW_TRAILING  { $$ = BARE(DLP_RW_TRAILING); }
  | LEX_RW_BOTH      { $$ = BARE(DLP_RW_BOTH); }
  ;

pad_function:
    pad_word '(' generic_cs_exp ',' numeric_exp ')'  { $$ = NODE($1, $3, $5); }
  | pad_word '(' generic_cs_exp ',' numeric_exp ',' generic_cs_exp ')'
      { $$ = NODE($1, $3, LIST($5, $7)); }
  ;

pad_word:
    LEX_RW_LPAD  { $$ = DLP_RW_LPAD; }
  | LEX_RW_RPAD  { $$ = DLP_RW_RPAD; }
  | LEX_LPAD     { $$ = DLP_RW_LPAD; }
  | LEX_RPAD     { $$ = DLP_RW_RPAD; }
  ;

replace_func:
    LEX_RW_REPLACE '(' generic_cs_exp ',' generic_cs_exp ',' generic_cs_exp ')'
      { $$ = SLOTS(DLP_RW_REPLACE, 4, $3, $5, $7, nullptr); }
  | LEX_RW_REPLACE '(' generic_cs_exp ',' generic_cs_exp ',' generic_cs_exp ',' integer ')'
      { $$ = SLOTS(DLP_RW_REPLACE, 4, $3, $5, $7, $9); }
  ;

overlay_func:
    LEX_RW_OVERLAY '(' generic_cs_exp LEX_RW_PLACING generic_cs_exp LEX_RW_FROM integer ')'
      { $$ = SLOTS(DLP_RW_OVERLAY, 4, $3, $5, $7, nullptr); }
  | LEX_RW_OVERLAY '(' generic_cs_exp LEX_RW_PLACING generic_cs_exp LEX_RW_FROM integer
      LEX_RW_FOR integer ')'
      { $$ = SLOTS(DLP_RW_OVERLAY, 4, $3, $5, $7, $9); }
  ;

translate_func:
    LEX_RW_TRANSLATE '(' generic_cs_exp ',' generic_cs_exp ',' generic_cs_exp ')'
      { $$ = NODE(DLP_RW_TRANSLATE, $3, LIST($5, $7)); }
  ;

regexp_position_func:
    LEX_REGEXP_POSITION '(' generic_cs_exp ',' generic_cs_exp regexp_more ')'
      { $$ = dlp_yy_regexp(yyscanner, DLP_REGEXP_POSITION, 6, $3, $5, nullptr, $6); }
  ;

regexp_replace_func:
    LEX_REGEXP_REPLACE '(' generic_cs_exp ',' generic_cs_exp ',' generic_cs_exp regexp_more ')'
      { $$ = dlp_yy_regexp(yyscanner, DLP_REGEXP_REPLACE, 7, $3, $5, $7, $8); }
  ;

regexp_substring_func:
    LEX_REGEXP_SUBSTRING '(' generic_cs_exp ',' generic_cs_exp regexp_more ')'
      { $$ = dlp_yy_regexp(yyscanner, DLP_REGEXP_SUBSTRING, 5, $3, $5, nullptr, $6); }
  ;

/* The optional trailing arguments of the regular-expression functions, as
 * a left-deep list; which kinds a function takes is checked against its
 * slot pattern when the call is built. */
regexp_more:
    %empty                       { $$ = nullptr; }
  | regexp_more ',' integer      { $$ = $1 ? LIST($1, $3) : $3; }
  | regexp_more ',' lit_string   { $$ = $1 ? LIST($1, $3) : $3; }
  ;

lookup_func:
    LEX_LOOKUP '(' opt_column_ref ',' lit_string ')'
      { $$ = SLOTS(DLP_LOOKUP, 4, $3, $5, nullptr, nullptr); }
  | LEX_LOOKUP '(' opt_column_ref ',' lit_string ',' lit_string ')'
      { $$ = SLOTS(DLP_LOOKUP, 4, $3, $5, $7, nullptr); }
  | LEX_LOOKUP '(' opt_column_ref ',' lit_string ',' lit_string ',' integer ')'
      { $$ = SLOTS(DLP_LOOKUP, 4, $3, $5, $7, $9); }
  | LEX_LOOKUP '(' opt_column_ref ',' lit_string ',' ',' integer ')'
      { $$ = SLOTS(DLP_LOOKUP, 4, $3, $5, nullptr, $8); }
  ;

xml_func:
    LEX_XML '(' column_ref ')'  { $$ = SLOTS(DLP_XML, 3, $3, nullptr, nullptr, nullptr); }
  | LEX_XML '(' column_ref ',' lit_string ')'
      { $$ = SLOTS(DLP_XML, 3, $3, $5, nullptr, nullptr); }
  | LEX_XML '(' column_ref ',' lit_string ',' lit_string ')'
      { $$ = SLOTS(DLP_XML, 3, $3, $5, $7, nullptr); }
  | LEX_XML '(' column_ref ',' ',' lit_string ')'
      { $$ = SLOTS(DLP_XML, 3, $3, nullptr, $6, nullptr); }
  ;

hilit_kwds_func:
    LEX_HIGHLIGHT_KEYWORDS '(' scalar_exp ',' lit_string ')'
      { $$ = SLOTS(DLP_HIGHLIGHT_KEYWORDS, 4, $3, $5, nullptr, nullptr); }
  | LEX_HIGHLIGHT_KEYWORDS '(' scalar_exp ',' lit_string ',' integer ')'
      { $$ = SLOTS(DLP_HIGHLIGHT_KEYWORDS, 4, $3, $5, $7, nullptr); }
  | LEX_HIGHLIGHT_KEYWORDS '(' scalar_exp ',' lit_string ',' integer ',' lit_string ')'
      { $$ = SLOTS(DLP_HIGHLIGHT_KEYWORDS, 4, $3, $5, $7, $9); }
  | LEX_HIGHLIGHT_KEYWORDS '(' scalar_exp ',' lit_string ',' ',' lit_string ')'
      { $$ = SLOTS(DLP_HIGHLIGHT_KEYWORDS, 4, $3, $5, nullptr, $8); }
  ;

hilit_crit_func:
    LEX_HIGHLIGHT_CRITERIA '(' scalar_exp ')'
      { $$ = SLOTS(DLP_HIGHLIGHT_CRITERIA, 4, $3, nullptr, nullptr, nullptr); }
  | LEX_HIGHLIGHT_CRITERIA '(' scalar_exp ',' integer ')'
      { $$ = SLOTS(DLP_HIGHLIGHT_CRITERIA, 4, $3, $5, nullptr, nullptr); }
  | LEX_HIGHLIGHT_CRITERIA '(' scalar_exp ',' integer ',' lit_string ')'
      { $$ = SLOTS(DLP_HIGHLIGHT_CRITERIA, 4, $3, $5, $7, nullptr); }
  | LEX_HIGHLIGHT_CRITERIA '(' scalar_exp ',' integer ',' lit_string ',' lit_string ')'
      { $$ = SLOTS(DLP_HIGHLIGHT_CRITERIA, 4, $3, $5, $7, $9); }
  | LEX_HIGHLIGHT_CRITERIA '(' scalar_exp ',' ',' lit_string ',' lit_string ')'
      { $$ = SLOTS(DLP_HIGHLIGHT_CRITERIA, 4, $3, nullptr, $6, $8); }
  | LEX_HIGHLIGHT_CRITERIA '(' scalar_exp ',' integer ',' ',' lit_string ')'
      { $$ = SLOTS(DLP_HIGHLIGHT_CRITERIA, 4, $3, $5, nullptr, $8); }
  | LEX_HIGHLIGHT_CRITERIA '(' scalar_exp ',' ',' ',' lit_string ')'
      { $$ = SLOTS(DLP_HIGHLIGHT_CRITERIA, 4, $3, nullptr, nullptr, $7); }
  ;

strip_sql_func:
    LEX_STRIP_SQL '(' scalar_exp ',' lit_string ')'  { $$ = NODE(DLP_STRIP_SQL, $3, $5); }
  ;

string_function:
    LEX_STRING '(' lit_string ')'  { $$ = NODE(DLP_STRING, $3, nullptr); }
  | LEX_STRING '(' lit_string ',' scalar_exp_commalist ')'  { $$ = NODE(DLP_STRING, $3, $5); }
  ;

odbc_string_func:
    bit_length_func    { $$ = $1; }
  | octet_length_func  { $$ = $1; }
  | position_func      { $$ = $1; }
  | LEX_RW_CHARACTER_LENGTH '(' character_string_exp ')'
      { $$ = NODE(DLP_RW_CHARACTER_LENGTH, $3, nullptr); }
  | LEX_RW_LENGTH '(' character_string_exp ')'
      { $$ = NODE(DLP_RW_CHARACTER_LENGTH, $3, nullptr); }
  | LEX_RW_CONCAT '(' character_string_exp ',' character_string_exp ')'
      { $$ = NODE(DLP_CONCAT, $3, $5); }
  | LEX_RW_LCASE '(' character_string_exp ')'  { $$ = NODE(DLP_RW_LOWER, $3, nullptr); }
  | LEX_RW_UCASE '(' character_string_exp ')'  { $$ = NODE(DLP_RW_UPPER, $3, nullptr); }
  | LEX_RW_LEFT '(' character_string_exp ',' numeric_exp ')'
      {
        dl_node_t* one = dlp_ileaf_int(yyscanner, 1, DLP_GRAMMAR, __LINE__);
        $$ = NODE(DLP_RW_SUBSTRING, $3, NODE(DLP_RW_FOR, one, $5));
      }
  | LEX_RW_LTRIM '(' character_string_exp ')'
      { $$ = NODE(DLP_RW_TRIM, BARE(DLP_RW_LEADING), $3); }
  | LEX_RW_RTRIM '(' character_string_exp ')'
      { $$ = NODE(DLP_RW_TRIM, BARE(DLP_RW_TRAILING), $3); }
  | LEX_RW_SOUNDEX '(' character_string_exp ')'  { $$ = NODE(DLP_SOUNDEX, $3, nullptr); }
  | LEX_RW_SUBSTRING '(' character_string_exp ',' numeric_exp ',' numeric_exp ')'
      { $$ = NODE(DLP_RW_SUBSTRING, $3, NODE(DLP_RW_FOR, $5, $7)); }
  ;

/* ---- Date arithmetic and ODBC datetime functions ---- */

calc_date_func:
    LEX_CALC_DATE '(' date_arg ',' date_val ')'
      { $$ = SLOTS(DLP_CALC_DATE, 4, $3, $5, nullptr, nullptr); }
  | LEX_CALC_DATE '(' date_arg ',' date_val ',' extract_field ')'
      { $$ = SLOTS(DLP_CALC_DATE, 4, $3, $5, $7, nullptr); }
  | LEX_CALC_DATE '(' date_arg ',' date_val ',' extract_field ',' lit_string ')'
      { $$ = SLOTS(DLP_CALC_DATE, 4, $3, $5, $7, $9); }
  | LEX_CALC_DATE '(' date_arg ',' date_val ',' ',' lit_string ')'
      { $$ = SLOTS(DLP_CALC_DATE, 4, $3, $5, nullptr, $8); }
  ;

date_arg:
    character_string_exp  { $$ = $1; }
  | datetime_exp          { $$ = $1; }
  | column_ref            { $$ = $1; }
  | generic_scalar_func   { $$ = $1; }
  ;

date_val:
    numeric_exp          { $$ = $1; }
  | generic_scalar_func  { $$ = $1; }
  | column_ref           { $$ = $1; }
  ;

odbc_datetime_func:
    LEX_RW_CURRENT_DATE '(' ')'               { $$ = BARE(DLP_RW_CURRENT_DATE); }
  | LEX_RW_CURDATE '(' ')'                    { $$ = BARE(DLP_RW_CURRENT_DATE); }
  | LEX_RW_CURRENT_TIME '(' ')'               { $$ = BARE(DLP_RW_CURRENT_TIME); }
  | LEX_RW_CURTIME '(' ')'                    { $$ = BARE(DLP_RW_CURRENT_TIME); }
  | LEX_RW_CURRENT_TIME '(' scale ')'         { $$ = NODE(DLP_RW_CURRENT_TIME, $3, nullptr); }
  | LEX_RW_CURRENT_TIMESTAMP '(' ')'          { $$ = BARE(DLP_RW_CURRENT_TIMESTAMP); }
  | LEX_RW_NOW '(' ')'                        { $$ = BARE(DLP_RW_CURRENT_TIMESTAMP); }
  | LEX_RW_CURRENT_TIMESTAMP '(' scale ')'    { $$ = NODE(DLP_RW_CURRENT_TIMESTAMP, $3, nullptr); }
  | odbc_date_part '(' datetime_exp ')'       { $$ = NODE(DLP_RW_EXTRACT, $1, $3); }
  | extract_func                              { $$ = $1; }
  | LEX_RW_TIMESTAMPADD '(' extract_field ',' date_val ',' date_arg ')'
      { $$ = SLOTS(DLP_CALC_DATE, 4, $7, $5, $3, nullptr); }
  | LEX_RW_TIMESTAMPDIFF '(' extract_field ',' date_arg ',' date_arg ')'
      { $$ = SLOTS(DLP_COMPARE_DATES, 4, $5, $7, $3, nullptr); }
  ;

odbc_date_part:
    LEX_RW_YEAR        { $$ = BARE(DLP_RW_YEAR); }
  | LEX_RW_MONTH       { $$ = BARE(DLP_RW_MONTH); }
  | LEX_RW_DAYOFMONTH  { $$ = BARE(DLP_RW_DAY); }
  | LEX_RW_HOUR        { $$ = BARE(DLP_RW_HOUR); }
  | LEX_RW_MINUTE      { $$ = BARE(DLP_RW_MINUTE); }
  | LEX_RW_SECOND      { $$ = BARE(DLP_RW_SECOND); }
  | LEX_RW_DAYNAME     { $$ = LITERAL("WWW"); }
  | LEX_RW_DAYOFWEEK   { $$ = LITERAL("W"); }
  | LEX_RW_DAYOFYEAR   { $$ = LITERAL("DD"); }
  | LEX_RW_MONTHNAME   { $$ = LITERAL("MMM"); }
  | LEX_RW_QUARTER     { $$ = LITERAL("Q"); }
  ;

/* ---- Shared leaves and lists of the statements ---- */

zuvo_node:
    %empty                      { $$ = nullptr; }
  | LEX_ONNODE zuvo_identifier  { $$ = $2; }
  ;

zuvo_instance:
    %empty                             { $$ = nullptr; }
  | LEX_RW_ON integer                  { $$ = $2; }
  | LEX_RW_ON LEX_RW_INSTANCE integer  { $$ = $3; }
  ;

zuvo_qvlid:   LEX_QVLID   { $$ = NAMED("$QVLID"); } ;
zuvo_values:  LEX_VALUES  { $$ = NAMED("$VALUES"); } ;

environment:  zuvo_identifier  { $$ = $1; } ;

database:
    zuvo_identifier                      { $$ = $1; }
  | zuvo_identifier '.' zuvo_identifier  { $$ = NODE($2, $1, $3); }
  ;

domain:
    identifier                            { $$ = $1; }
  | identifier '.' identifier             { $$ = NODE($2, $1, $3); }
  | identifier '.' identifier '.' identifier  { $$ = NODE($4, NODE($2, $1, $3), $5); }
  ;

qvlid_column_ref:
    zuvo_qvlid  { $$ = $1; }
  | zuvo_identifier '.' zuvo_qvlid
      { $$ = NODE($2, $1, $3); }
  | zuvo_identifier '[' zuvo_identifier ']' '.' zuvo_qvlid
      { $$ = NODE($5, NODE($2, $1, $3), $6); }
  | zuvo_identifier '.' zuvo_identifier '.' zuvo_qvlid
      { $$ = NODE($4, NODE($2, $1, $3), $5); }
  | zuvo_identifier '.' zuvo_identifier '[' zuvo_identifier ']' '.' zuvo_qvlid
      { $$ = NODE($7, NODE($4, NODE($2, $1, $3), $5), $8); }
  | zuvo_identifier '.' zuvo_identifier '.' zuvo_identifier '.' zuvo_qvlid
      { $$ = NODE($6, NODE($4, NODE($2, $1, $3), $5), $7); }
  | zuvo_identifier '.' zuvo_identifier '.' zuvo_identifier '[' zuvo_identifier ']' '.' zuvo_qvlid
      { $$ = NODE($9, NODE($6, NODE($4, NODE($2, $1, $3), $5), $7), $10); }
  ;

opt_column_ref:
    %empty      { $$ = nullptr; }
  | column_ref  { $$ = $1; }
  ;

signed_scale:
    integer      { $$ = $1; }
  | '-' integer  { $$ = dlp_negative_number(yyscanner, $2); }
  ;

position:  signed_scale  { $$ = $1; } ;

numeric:
    integer      { $$ = $1; }
  | '-' integer  { $$ = dlp_negative_number(yyscanner, $2); }
  | float        { $$ = $1; }
  | '-' float    { $$ = dlp_negative_number(yyscanner, $2); }
  ;

quoted_string:
    id_string   { $$ = $1; }
  | lit_string  { $$ = $1; }
  ;

string:
    quoted_string  { $$ = $1; }
  | ident          { $$ = $1; }
  ;

zuvo_column_commalist:
    zuvo_column                            { $$ = $1; }
  | zuvo_column_commalist ',' zuvo_column  { $$ = LIST($1, $3); }
  ;

database_commalist:
    database                         { $$ = $1; }
  | database_commalist ',' database  { $$ = LIST($1, $3); }
  ;

table_commalist:
    table                      { $$ = $1; }
  | table_commalist ',' table  { $$ = LIST($1, $3); }
  ;

column_ref_commalist:
    column_ref                           { $$ = $1; }
  | column_ref_commalist ',' column_ref  { $$ = LIST($1, $3); }
  ;

node_commalist:
    zuvo_identifier                     { $$ = $1; }
  | node_commalist ',' zuvo_identifier  { $$ = LIST($1, $3); }
  ;

case_when_clause_list:
    case_when_clause                        { $$ = $1; }
  | case_when_clause_list case_when_clause  { $$ = LIST($1, $2); }
  ;

case2_when_clause_list:
    case2_when_clause                         { $$ = $1; }
  | case2_when_clause_list case2_when_clause  { $$ = LIST($1, $2); }
  ;


%%

/* Kept for callers that set it; each parse traces by its record's yydebug. */
int dlp_yydebug = 0;

/* Appends part at the end of chain's right children; chain when part is
 * null, part when chain is. */
static dl_node_t* dlp_yy_append(dl_node_t* chain, dl_node_t* part) {
  if (!chain) return part;
  if (!part) return chain;
  dl_node_t* end = chain;
  while (end->right.np) end = end->right.np;
  end->right.np = part;
  return chain;
}

/* A function of k argument slots: the first k-1 in a left-deep ',' chain
 * as the left child, the last as the right child. */
static dl_node_t* dlp_yy_slots(void* yyscanner, int op, int k, dl_node_t* s1, dl_node_t* s2,
                               dl_node_t* s3, dl_node_t* s4, int line) {
  dl_node_t* const slot[4] = {s1, s2, s3, s4};
  return dlp_yy_slotn(yyscanner, op, k, slot, line);
}

/* A two-operand set operation; an ORDER BY may end only its right operand. */
static dl_node_t* dlp_yy_setop(void* yyscanner, int op, dl_node_t* left, dl_node_t* right,
                               int line) {
  dlp_disallow_orderby(yyscanner, left);
  return dlp_inode(yyscanner, op, left, right, DLP_GRAMMAR, line);
}

static bool dlp_yy_is_setop(int op) {
  return op == DLP_RW_UNION || op == DLP_RW_EXCEPT || op == DLP_RW_INTERSECT;
}

/* Attaches ORDER BY, FOR UPDATE and the cursor and options to a query. A set
 * operation that takes an ORDER BY keeps its operands under DISTINCT (or
 * ALL) and carries the tail in its own right child. */
static dl_node_t* dlp_yy_tail(void* yyscanner, dl_node_t* t, dl_node_t* order,
                              dl_node_t* update, dl_node_t* cursor, dl_node_t* with) {
  if (!order && !update && !cursor && !with) return t;
  dl_node_t* anchor = t;
  if (t->op == DLP_RW_CORRESPONDING) {
    anchor = t->left.np;
  } else if (order && dlp_yy_is_setop(t->op) &&
             !(t->left.np && t->left.np->op == DLP_RW_ALL)) {
    t->left.np =
        dlp_inode(yyscanner, DLP_RW_DISTINCT, t->left.np, t->right.np, DLP_GRAMMAR, __LINE__);
    t->right.np = nullptr;
  }
  if (cursor || with) {
    dl_node_t* c = dlp_inode(yyscanner, DLP_RW_CURSOR, cursor, with, DLP_GRAMMAR, __LINE__);
    update = dlp_yy_append(update, c);
  }
  dlp_yy_append(anchor, dlp_yy_append(order, update));
  return t;
}

/* A form of one dialect only: elsewhere it is a syntax error, reported at
 * the token read last. */
static void dlp_yy_dialect(void* yyscanner, int bit) {
  if (!(dlp_yyget_extra(yyscanner)->sql_syntax & bit))
    dlp_yyerror(dlp_yyget_lloc(yyscanner), yyscanner, "Syntax error");
}

/* The trace shows a subtree as the text of its top node; a leaf built from
 * a secret (a password) shows as the mask. */
static void dlp_yy_trace_node(void* yyscanner, const dl_yyltype* location, const dl_node_t* node) {
  dlp_sqllex* lex = dlp_yyget_extra(yyscanner);
  if (node && dl_NodeIsTerminal(node->op) && dlp_is_secret(lex, location)) {
    dl_otrace_msg(2048, "%s", DLP_SECRET_TEXT);
    return;
  }
  dl_print_sql_node(node, lex->debug_buffer, sizeof lex->debug_buffer);
  dl_otrace_msg(2048, "%s", lex->debug_buffer);
}

/* The same for up to seven slots given as an array. */
static dl_node_t* dlp_yy_slotn(void* yyscanner, int op, int k, dl_node_t* const* slot, int line) {
  dl_node_t* left = slot[0];
  for (int i = 1; i < k - 1; ++i)
    left = dlp_inode(yyscanner, ',', left, slot[i], DLP_GRAMMAR, line);
  return dlp_inode(yyscanner, op, left, slot[k - 1], DLP_GRAMMAR, line);
}

/* An index method (ASK or MDK) holds what it applies to on its left; with
 * no method the operand stands alone. */
static dl_node_t* dlp_yy_attach(void*, dl_node_t* method, dl_node_t* x) {
  if (!method) return x;
  method->left.np = x;
  return method;
}

/* The regular-expression functions: two or three fixed arguments, then
 * optional trailing ones of fixed kinds ('i' an integer, 's' a string) in a
 * fixed order; every slot is built, the ones left out empty. */
static dl_node_t* dlp_yy_regexp(void* yyscanner, int op, int k, dl_node_t* a, dl_node_t* b,
                                dl_node_t* c, dl_node_t* more) {
  const char* kinds = op == DLP_REGEXP_POSITION  ? "iiis"
                      : op == DLP_REGEXP_REPLACE ? "iisi"
                                                 : "iis";
  dl_node_t* slot[7] = {a, b, c, nullptr, nullptr, nullptr, nullptr};
  int fixed = c ? 3 : 2;
  dl_node_t* rest[8];
  int n = 0;
  for (dl_node_t* m = more; m && n < 8; ++n) {
    if (m->op == ',') {
      rest[n] = m->right.np;
      m = m->left.np;
    } else {
      rest[n] = m;
      m = nullptr;
    }
  }
  if (n > k - fixed) dlp_yyerror(dlp_yyget_lloc(yyscanner), yyscanner, "syntax error");
  for (int i = 0; i < n; ++i) {
    dl_node_t* x = rest[n - 1 - i];
    bool is_int = x->op == DLP_INTEGER || x->op == DLP_BIG_INTEGER;
    if (is_int != (kinds[i] == 'i'))
      dlp_yyerror(dlp_yyget_lloc(yyscanner), yyscanner, "syntax error");
    slot[fixed + i] = x;
  }
  return dlp_yy_slotn(yyscanner, op, k, slot, __LINE__);
}

/* "NAME=value" as one option word of at most 256 characters. The value is
 * quoted as the option reader expects, so nothing in it can end the word
 * early and add options; a value holding both kinds of quote cannot be
 * quoted and is refused. always_quote keeps ordinary values in quotes. */
static void dlp_yy_put_option(void* yyscanner, std::string* out, const char* name,
                              const char* value, bool always_quote) {
  const char* q = dl_options_quote(value);
  bool single = std::strchr(value, '\'') != nullptr;
  bool dbl = std::strchr(value, '"') != nullptr;
  if (single && dbl) dlp_yyerror(dlp_yyget_lloc(yyscanner), yyscanner, "Syntax error");
  if (always_quote && !*q) q = "'";
  if (!out->empty()) *out += ' ';
  *out += name;
  *out += '=';
  *out += q;
  *out += value;
  *out += q;
}

static dl_node_t* dlp_yy_option_leaf(void* yyscanner, const std::string& text) {
  if (text.size() > 256)
    dlp_yyerror(dlp_yyget_lloc(yyscanner), yyscanner,
                "Concatenated string length exceeds maximum");
  return LITERAL(text.c_str());
}

/* ORANPIC='picture' or ORADPIC='picture' from a string literal's value. */
static dl_node_t* dlp_yy_picture_option(void* yyscanner, const char* name, dl_node_t* picture) {
  std::string text;
  dlp_yy_put_option(yyscanner, &text, name, picture->left.s ? picture->left.s : "", true);
  return dlp_yy_option_leaf(yyscanner, text);
}

/* INTZ=zone OUTTZ=zone OUTFMT=YYYYMMDDHHNNSS from two string literals. */
static dl_node_t* dlp_yy_zone_options(void* yyscanner, dl_node_t* from, dl_node_t* to) {
  std::string text;
  dlp_yy_put_option(yyscanner, &text, "INTZ", from->left.s ? from->left.s : "", false);
  dlp_yy_put_option(yyscanner, &text, "OUTTZ", to->left.s ? to->left.s : "", false);
  text += " OUTFMT=YYYYMMDDHHNNSS";
  return dlp_yy_option_leaf(yyscanner, text);
}
