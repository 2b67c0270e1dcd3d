-- Search by personal number through an index, SQLite dialect.
-- The kiosk compares a keyed number (YYMMDD, YYMMDD-NNNN or YYYYMMDD-NNNN) with the part of
-- each stored PERSONNR where a stored form puts it: the stored number without its dashes, plus
-- signs and blanks is YYYYMMDDNNNN, YYMMDDNNNN, YYYYMMDD or YYMMDD, and the date of birth is
-- where that form has it, never anywhere else. No ordinary index serves that comparison, so
-- without help every look-up reads the whole of KUNDER. PERSONNRNYCKLAR holds, for every
-- patient, the keyed forms that find it: the date of birth YYMMDD, YYMMDD-NNNN, and
-- YYYYMMDD-NNNN when the century is stored. The kiosk finds the same patients through the index
-- on NYCKEL. Triggers keep the keys in step with KUNDER.
-- Apply once to an existing database (it fills the table from KUNDER, and replaces an earlier
-- form of the table that held every piece of a number), for example:
--     sqlite3 orla.sqlite < schema/sqlite-personnr-search.sql
-- The kiosk notices the table at its next start.

DROP TRIGGER IF EXISTS KUNDER_PERSONNRNYCKLAR_NY;
DROP TRIGGER IF EXISTS KUNDER_PERSONNRNYCKLAR_ANDRAD;
DROP TRIGGER IF EXISTS KUNDER_PERSONNRNYCKLAR_BORT;
DROP TRIGGER IF EXISTS KUNDER_PERSONNRNYCKLAR_V2_NY;
DROP TRIGGER IF EXISTS KUNDER_PERSONNRNYCKLAR_V2_ANDRAD;
DROP TRIGGER IF EXISTS KUNDER_PERSONNRNYCKLAR_V2_BORT;
DROP VIEW IF EXISTS PERSONNRNYCKLAR_AV_KUNDER;
DROP TABLE IF EXISTS PERSONNRNYCKLAR;

CREATE TABLE PERSONNRNYCKLAR (
    NYCKEL VARCHAR(13) NOT NULL,
    PATIENTNR INTEGER NOT NULL
);

-- The keys of each patient. NR is the stored number without its separators; each row of the
-- forms says, for a length of NR, where the date of birth starts (column2) and how much of NR
-- the key takes from there (column3), and where the last four digits start (column4, 0: none).
CREATE VIEW PERSONNRNYCKLAR_AV_KUNDER AS
SELECT substr(N.NR, F.column2, F.column3)
           || CASE WHEN F.column4 > 0 THEN '-' || substr(N.NR, F.column4, 4) ELSE '' END
           AS NYCKEL,
       N.PATIENTNR AS PATIENTNR
FROM (SELECT PATIENTNR, replace(replace(replace(PERSONNR, '-', ''), '+', ''), ' ', '') AS NR
      FROM KUNDER) AS N,
     (VALUES (12, 3, 6, 0), (12, 3, 6, 9), (12, 1, 8, 9), (10, 1, 6, 0), (10, 1, 6, 7),
             (8, 3, 6, 0), (6, 1, 6, 0)) AS F
WHERE length(N.NR) = F.column1;

INSERT INTO PERSONNRNYCKLAR (NYCKEL, PATIENTNR)
SELECT NYCKEL, PATIENTNR FROM PERSONNRNYCKLAR_AV_KUNDER;
CREATE INDEX PERSONNRNYCKLAR_NYCKEL ON PERSONNRNYCKLAR (NYCKEL, PATIENTNR);
CREATE INDEX PERSONNRNYCKLAR_PATIENTNR ON PERSONNRNYCKLAR (PATIENTNR);

-- A changed patient number gets the keys of every row that carries it, so rows sharing a
-- number keep theirs.
CREATE TRIGGER KUNDER_PERSONNRNYCKLAR_V2_NY AFTER INSERT ON KUNDER
BEGIN
    DELETE FROM PERSONNRNYCKLAR WHERE PATIENTNR = NEW.PATIENTNR;
    INSERT INTO PERSONNRNYCKLAR (NYCKEL, PATIENTNR)
    SELECT NYCKEL, PATIENTNR FROM PERSONNRNYCKLAR_AV_KUNDER WHERE PATIENTNR = NEW.PATIENTNR;
END;

CREATE TRIGGER KUNDER_PERSONNRNYCKLAR_V2_ANDRAD AFTER UPDATE OF PERSONNR, PATIENTNR ON KUNDER
BEGIN
    DELETE FROM PERSONNRNYCKLAR WHERE PATIENTNR IN (OLD.PATIENTNR, NEW.PATIENTNR);
    INSERT INTO PERSONNRNYCKLAR (NYCKEL, PATIENTNR)
    SELECT NYCKEL, PATIENTNR FROM PERSONNRNYCKLAR_AV_KUNDER
    WHERE PATIENTNR IN (OLD.PATIENTNR, NEW.PATIENTNR);
END;

CREATE TRIGGER KUNDER_PERSONNRNYCKLAR_V2_BORT AFTER DELETE ON KUNDER
BEGIN
    DELETE FROM PERSONNRNYCKLAR WHERE PATIENTNR = OLD.PATIENTNR;
    INSERT INTO PERSONNRNYCKLAR (NYCKEL, PATIENTNR)
    SELECT NYCKEL, PATIENTNR FROM PERSONNRNYCKLAR_AV_KUNDER WHERE PATIENTNR = OLD.PATIENTNR;
END;
