-- The initial database transactions.init.db, built from this text with the
-- sqlite3 tool. The terminal copies it to transactions.db on its first start.
-- It holds the whole schema at version 4, the columns no schema step creates
-- (M_NAME_En, M_ADDRESS_En, sec_receipt, firstTime, generator_key,
-- print.ISSHOWN/SUBTYPE, reversal_db.ISSHOWN), vas_tbl_db with its seed rows,
-- the default rows, and defaults_db with the deployment's values.

BEGIN TRANSACTION;

-- Values of this deployment. Entries marked "test value" are ours to choose
-- and must be set for a real deployment before building.
CREATE TABLE defaults_db (NAME TEXT PRIMARY KEY NOT NULL, VALUE TEXT);
INSERT INTO defaults_db (NAME, VALUE) VALUES
  -- Receipt line 2 (two lines, joined by backslash n), brand in Latin and
  -- Arabic letters, and the default merchant name and address.
  ('brand_recp_l2', 'کیف پول شهر\nپرداخت آسان و سریع'),
  ('brand_recp_l2_en', 'City Purse'),
  ('brand_recp_l2_ar', 'محفظة المدينة'),
  ('merchant_name', 'فروشگاه نمونه'),
  ('merchant_address', 'تهران، خیابان نمونه'),
  -- TMS server of the deployment (test values; the loopback address is the
  -- terminal itself).
  ('tms_phone', '02100000000'),
  ('tms_ip', '127.0.0.1'),
  ('tms_port', '8000'),
  -- Hosts of center_db's default rows (test values).
  ('center_sms', '09120000000'),
  ('center_ssl_ip', '127.0.0.1'),
  ('center_ip', '127.0.0.1'),
  ('center_phone1', '02100000001'),
  -- Factory passwords and the TMS login; the terminal stores them only
  -- enciphered in password_db.
  ('password_supervisor', '5790'),
  ('password_cashier', '6247'),
  ('password_manager', '9083'),
  ('password_cashier_reset', '3586'),
  ('tms_user', 'mirto'),
  ('tms_pass', 'kavel'),
  -- Daily supervisor and manager passwords (test values, shared with whoever
  -- issues the daily passwords): ((generator_key + (dd + odd/even addend) *
  -- day_mul + mm * month_mul + month_add + yy * year_mul) * role) mod modulus.
  ('passgen_role_supervisor', '1021'),
  ('passgen_role_manager', '1423'),
  ('passgen_day_mul', '7'),
  ('passgen_day_add_odd', '13'),
  ('passgen_day_add_even', '29'),
  ('passgen_month_mul', '31'),
  ('passgen_month_add', '17'),
  ('passgen_year_mul', '3'),
  ('passgen_modulus', '10000'),
  -- PINs of the purse SAM's VERIFY and of the charge card's master-key read
  -- (test values; the SAMs of a deployment set them).
  ('sam_pin', '1234'),
  ('charge_card_pin', '4321'),
  -- The key-card key: 16 characters, the triple-DES key of the key blocks
  -- on the deployment's key cards (test value; a deployment sets the key its
  -- cards were written with). The working database keeps it enciphered.
  ('keycard_key', 'KeyCardTestKey16'),
  -- The customer-support telephone number and the web address printed on
  -- the purse receipts (test values; a deployment sets its own).
  ('purse_support_phone', '02100000000'),
  ('purse_web_address', 'www.vombpay.example');

CREATE TABLE batchCTRL_db (UID INTEGER PRIMARY KEY, DATE_TIME TEXT, BEGIN_ID INTEGER, END_ID INTEGER,
  RESPONCE INTEGER, LAST_ID INTEGER, SUM_TR INTEGER, COUNT_TR INTEGER, STAN TEXT);

CREATE TABLE center_db (UID INTEGER PRIMARY KEY, CONNECTION_TYPE INTEGER, SMS TEXT, SSL_IP TEXT,
  SSL_PORT INTEGER, IP TEXT, PORT1 INTEGER, PORT2 INTEGER, PORT3 INTEGER, APN TEXT, GPRS_TIMEOUT INTEGER,
  SSL_ACTIVE INTEGER, PHONE1 TEXT, PHONE2 TEXT, PHONE3 TEXT, PREFIX TEXT, DIAL_TIMEOUT INTEGER,
  CONNECTION_TIMEOUT INTEGER, TRANSACTION_READ_TIMEOUT integer not null default 120);
INSERT INTO center_db SELECT r.UID, 2,
  (SELECT VALUE FROM defaults_db WHERE NAME = 'center_sms'),
  (SELECT VALUE FROM defaults_db WHERE NAME = 'center_ssl_ip'), 16000,
  (SELECT VALUE FROM defaults_db WHERE NAME = 'center_ip'), 8010, 17567, 17778, 'mtnirancell', 60, 0,
  (SELECT VALUE FROM defaults_db WHERE NAME = 'center_phone1'), NULL, NULL, '9', 30, 60, 120
  FROM (SELECT 1 AS UID UNION ALL SELECT 2) AS r;

CREATE TABLE config_db (UID INTEGER PRIMARY KEY, NII TEXT, TID TEXT, MID TEXT, M_NAME TEXT, M_ADDRESS TEXT,
  RECP_L2 TEXT, RECP_L3 TEXT, PHONE TEXT, POSTAL_CODE, SCHEDULE_TYPE, SCHEDULE_DT, TMS_TYPE, TMS_PHONE,
  TMS_IP TEXT, TMS_PORT TEXT, TMS_TIME TEXT, ACTIVE TEXT,
  RECEP_L2_EN text not null default '', RECEP_L2_AR text not null default '',
  BALANCE_INQUERY_FEE text not null default '',
  M_NAME_En TEXT, M_ADDRESS_En TEXT, sec_receipt INTEGER DEFAULT 1,
  -- 0 until the first start has been handled, then 1.
  firstTime INTEGER DEFAULT 0);
-- Rows 1 (e-purse switch side) and 2 (card host side) as a fresh database
-- holds them after the four migrations.
INSERT INTO config_db SELECT r.UID, '11', '11111111', '111111111111111',
  (SELECT VALUE FROM defaults_db WHERE NAME = 'merchant_name'),
  (SELECT VALUE FROM defaults_db WHERE NAME = 'merchant_address'),
  (SELECT VALUE FROM defaults_db WHERE NAME = 'brand_recp_l2'), 'CCCCCCC', '11223344', '111111', '00',
  '141112101542', '00',
  (SELECT VALUE FROM defaults_db WHERE NAME = 'tms_phone'),
  (SELECT VALUE FROM defaults_db WHERE NAME = 'tms_ip'),
  (SELECT VALUE FROM defaults_db WHERE NAME = 'tms_port'), '', '0',
  (SELECT VALUE FROM defaults_db WHERE NAME = 'brand_recp_l2_en'),
  (SELECT VALUE FROM defaults_db WHERE NAME = 'brand_recp_l2_ar'), '1206', '', '', 1, 0
  FROM (SELECT 1 AS UID UNION ALL SELECT 2) AS r;

CREATE TABLE hotlist_db (UID INTEGER PRIMARY KEY AUTOINCREMENT, UIDCARD TEXT);
CREATE TABLE hotlistCTRL_db (UID INTEGER PRIMARY KEY, DATE_TIME TEXT, BEGIN_ID INTEGER, END_ID INTEGER,
  RESPONCE INTEGER);

-- Row 1 is written at the first start (its stored forms need the PIN pad).
-- generator_key keys the daily passwords (test value).
CREATE TABLE password_db (UID INTEGER PRIMARY KEY, SPASS TEXT, CPASS TEXT, MPASS INTEGER, MLOCK INTEGER,
  SLOCK INTEGER, CLOCK INTEGER, TMSPASS TEXT, TMSUSER TEXT, generator_key INTEGER DEFAULT 1370);

CREATE TABLE settel_sale_db (UID INTEGER PRIMARY KEY, BATCH INTEGER, STAN INTEGER, SUM_TR INTEGER,
  COUNT_TR INTEGER, REF_NO TEXT, STATUS INTEGER, DATE TEXT, TIME TEXT, PRINTBATCH INTEGER);
CREATE TABLE purchase_db (UID INTEGER PRIMARY KEY AUTOINCREMENT, PAN TEXT, CTC INTEGER, AMOUNT TEXT,
  CARDBALANCE TEXT, DATE_TIME TEXT, STAN INTEGER, HISTORY TEXT);
CREATE TABLE charge_db (UID INTEGER PRIMARY KEY AUTOINCREMENT, PAN TEXT, CTC INTEGER, AMOUNT TEXT,
  CARDBALANCE TEXT, SAMBALANCE TEXT, DATE_TIME TEXT, STAN INTEGER, HISTORY TEXT, SAMID TEXT,
  CHARGETOOLS INTEGER, CHARGECOMPLETED INTEGER DEFAULT 0);
CREATE TABLE settel_charge_db (UID INTEGER PRIMARY KEY, BATCH INTEGER, STAN INTEGER, SUM_TR INTEGER,
  COUNT_TR INTEGER, REF_NO TEXT, STATUS INTEGER, DATE TEXT, TIME TEXT, PRINTBATCH INTEGER DEFAULT 0);

CREATE TABLE settel_setting_db (UID INTEGER PRIMARY KEY, MAX_COUNT_TR INTEGER, MAX_COUNT_DAY INTEGER);
INSERT INTO settel_setting_db VALUES (1, 100, 1);
CREATE TABLE totalCTRL_db (UID INTEGER PRIMARY KEY, BATCH INTEGER, STAN INTEGER);
INSERT INTO totalCTRL_db VALUES (1, 1, 0);

CREATE TABLE ctrlLogin_db (ID INTEGER PRIMARY KEY NOT NULL, STATUS INTEGER NOT NULL, DATE TEXT NOT NULL);
CREATE TABLE lastLogonTime (ID INTEGER PRIMARY KEY NOT NULL, TIME DOUBLE NOT NULL);

CREATE TABLE print (ID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, TRANSACTIONTYPE INTEGER NOT NULL,
  PAN TEXT NOT NULL, STAN TEXT NOT NULL, REFNUMBER TEXT NOT NULL, DATE TEXT NOT NULL, TIME TEXT NOT NULL,
  RESCODE INTEGER NOT NULL, AMOUNT TEXT NOT NULL, TERMINALID TEXT NOT NULL, MERCHANTID TEXT NOT NULL,
  LANGUAGE INTEGER NOT NULL, BILLID TEXT, PAYMENTID TEXT, ISSHOWN INTEGER, SUBTYPE INTEGER);
CREATE INDEX print_refnumber ON print (REFNUMBER);
CREATE INDEX print_stan ON print (STAN);
CREATE INDEX print_rescode ON print (RESCODE);

CREATE TABLE advice_db (UID INTEGER PRIMARY KEY AUTOINCREMENT, PAN TEXT, PROCESS_CODE TEXT, AMOUNT TEXT,
  AMOUNT2 TEXT, STAN TEXT, LOCAL_TIME TEXT, LOCAL_DATE TEXT, CARD_ENTRY TEXT, NII TEXT, POSCM TEXT,
  RefNumber TEXT, AuthResponse TEXT, TID TEXT, MID TEXT, YEAR INTEGER, REPEAT INTEGER, CREATIONTIME INTEGER);

CREATE TABLE reversal_db (UID INTEGER PRIMARY KEY AUTOINCREMENT, PAN TEXT, PROCESS_CODE TEXT, AMOUNT TEXT,
  STAN TEXT, LOCAL_TIME TEXT, LOCAL_DATE TEXT, CARD_ENTRY TEXT, NII TEXT, POSCM TEXT, TID TEXT, MID TEXT,
  ADDITINAL_DATA TEXT, ISVALID INTEGER, CREATIONTIME integer not null default 0, ISSHOWN INTEGER);

CREATE TABLE vas_tbl_db (UID INTEGER, ST_SCORE INTEGER, ST_OFF INTEGER, ST_ESHANTION INTEGER,
  ST_COUPON INTEGER, DEF_OFF INTEGER, PE_OFF INTEGER, AM_OFF INTEGER, AM_SCORE_POS INTEGER, AM_SCORE INTEGER,
  M_CARDSCORE INTEGER, M_POSSCORE INTEGER, M_BANK INTEGER, TY_SCORE INTEGER, GUILD INTEGER);
INSERT INTO vas_tbl_db VALUES
  (1, 1, 1, 0, 0, 0, 0, 100000, 100000, 0, 0, 2000, 1000000, 1, 1),
  (2, 2, 1, 0, 0, 0, 0, 10000, 10000, 10000, 100, 2000, 1000000, 1, 1),
  (3, 2, 1, 0, 0, 0, 0, 30000, 30000, 20000, 100, 20000, 1000000, 1, 1);

CREATE TABLE schema_version (id integer not null primary key, version integer not null default 0);
INSERT INTO schema_version VALUES (0, 5);

COMMIT;
