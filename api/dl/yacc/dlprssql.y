/* SQL grammar: one statement of any dialect from the scanner dlp_yylex, as
 * a tree of dl_node records on the parse handle. Queries (SELECT, set
 * operations, joins, conditions and value expressions) and the access
 * layer's clause statements are built; no other statement kind is accepted
 * yet. Token codes are pinned: the reserved-word tables and the scanner use
 * these numbers. */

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
#include "dllexyac.h"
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

static dl_node_t* dlp_yy_append(dl_node_t* chain, dl_node_t* part);
static dl_node_t* dlp_yy_slots(void* yyscanner, int op, int k, dl_node_t* s1, dl_node_t* s2,
                               dl_node_t* s3, dl_node_t* s4, int line);
static dl_node_t* dlp_yy_tail(void* yyscanner, dl_node_t* t, dl_node_t* order,
                              dl_node_t* update, dl_node_t* cursor, dl_node_t* with);
static dl_node_t* dlp_yy_setop(void* yyscanner, int op, dl_node_t* left, dl_node_t* right,
                               int line);
static void dlp_yy_dialect(void* yyscanner, int bit);
static void dlp_yy_trace_node(void* yyscanner, const dl_node_t* node);
#define SLOTS(op, k, a, b, c, d) dlp_yy_slots(yyscanner, (op), (k), (a), (b), (c), (d), __LINE__)
#define SETOP(op, l, r) dlp_yy_setop(yyscanner, static_cast<int>(op), (l), (r), __LINE__)
}

/* The conflicts of the typed expression layers and of the optional clauses
 * are resolved by the generator's defaults (shift; the earlier rule); the
 * counts are pinned so that a change of the grammar cannot silently move
 * precedence. */
%expect 5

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

%printer { dlp_yy_trace_text(yyscanner, &@$, $$); } <s>
%printer { dl_otrace_msg(2048, "%ld", $$); } <i>
%printer { dlp_yy_trace_node(yyscanner, $$); } <n>

%start parse

%%

/* ---- Statements: the start rules store the tree ---- */

parse:
    select_stmt       { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | kt_select_clause  { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | kt_from_clause    { dlp_yyget_extra(yyscanner)->treetop = $1; }
  | kt_where_clause   { dlp_yyget_extra(yyscanner)->treetop = $1; }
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

kt_where_clause:
    LEX_RW_KT_WHERE cond_exp kt_clause_on_with  { $$ = NODE(DLP_RW_WHERE, $2, $3); }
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
  dl_node_t* slot[4] = {s1, s2, s3, s4};
  dl_node_t* left = slot[0];
  for (int i = 1; i < k - 1; ++i)
    left = dlp_inode(yyscanner, ',', left, slot[i], DLP_GRAMMAR, line);
  return dlp_inode(yyscanner, op, left, slot[k - 1], DLP_GRAMMAR, line);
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

/* The trace shows a subtree as the text of its top node. */
static void dlp_yy_trace_node(void* yyscanner, const dl_node_t* node) {
  dlp_sqllex* lex = dlp_yyget_extra(yyscanner);
  dl_print_sql_node(node, lex->debug_buffer, sizeof lex->debug_buffer);
  dl_otrace_msg(2048, "%s", lex->debug_buffer);
}
