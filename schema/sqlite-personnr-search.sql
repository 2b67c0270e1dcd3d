-- Search by personal number through an index, SQLite dialect.
-- The kiosk looks a patient up with PERSONNR LIKE '%number%', where the number is one of the
-- forms keyed at the kiosk: YYMMDD, YYMMDD-NNNN or YYYYMMDD-NNNN. No ordinary index serves such
-- a pattern, so every look-up reads the whole of KUNDER. PERSONNRNYCKLAR holds, for every
-- patient, each piece of the stored PERSONNR that has one of those forms; a number is in a
-- PERSONNR exactly when it is one of its pieces, so the kiosk finds the same patients through
-- the index on NYCKEL. Triggers keep the pieces in step with KUNDER.
-- Apply once to an existing database (it fills the table from KUNDER), for example:
--     sqlite3 orla.sqlite < schema/sqlite-personnr-search.sql
-- The kiosk notices the table at its next start.

CREATE TABLE PERSONNRNYCKLAR (
    NYCKEL VARCHAR(13) NOT NULL,
    PATIENTNR INTEGER NOT NULL
);

-- Each piece of a patient's PERSONNR in a keyable form (a piece found twice is listed twice). The first json_each counts the
-- positions of PERSONNR (0 to its length - 1), the second gives the three lengths.
CREATE VIEW PERSONNRNYCKLAR_AV_KUNDER AS
SELECT substr(KUNDER.PERSONNR, POSITIONS.key + 1, LENGTHS.value) AS NYCKEL,
       KUNDER.PATIENTNR AS PATIENTNR
FROM KUNDER,
     json_each('[' || rtrim(replace(hex(zeroblob(length(KUNDER.PERSONNR))), '00', '0,'), ',')
               || ']') AS POSITIONS,
     json_each('[6, 11, 13]') AS LENGTHS
WHERE substr(KUNDER.PERSONNR, POSITIONS.key + 1, LENGTHS.value) GLOB CASE LENGTHS.value
          WHEN 6 THEN '[0-9][0-9][0-9][0-9][0-9][0-9]'
          WHEN 11 THEN '[0-9][0-9][0-9][0-9][0-9][0-9]-[0-9][0-9][0-9][0-9]'
          ELSE '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]-[0-9][0-9][0-9][0-9]' END;

INSERT INTO PERSONNRNYCKLAR (NYCKEL, PATIENTNR)
SELECT NYCKEL, PATIENTNR FROM PERSONNRNYCKLAR_AV_KUNDER;
CREATE INDEX PERSONNRNYCKLAR_NYCKEL ON PERSONNRNYCKLAR (NYCKEL, PATIENTNR);
CREATE INDEX PERSONNRNYCKLAR_PATIENTNR ON PERSONNRNYCKLAR (PATIENTNR);

-- A changed patient number gets the pieces of every row that carries it, so rows sharing a
-- number keep theirs.
CREATE TRIGGER KUNDER_PERSONNRNYCKLAR_NY AFTER INSERT ON KUNDER
BEGIN
    DELETE FROM PERSONNRNYCKLAR WHERE PATIENTNR = NEW.PATIENTNR;
    INSERT INTO PERSONNRNYCKLAR (NYCKEL, PATIENTNR)
    SELECT NYCKEL, PATIENTNR FROM PERSONNRNYCKLAR_AV_KUNDER WHERE PATIENTNR = NEW.PATIENTNR;
END;

CREATE TRIGGER KUNDER_PERSONNRNYCKLAR_ANDRAD AFTER UPDATE OF PERSONNR, PATIENTNR ON KUNDER
BEGIN
    DELETE FROM PERSONNRNYCKLAR WHERE PATIENTNR IN (OLD.PATIENTNR, NEW.PATIENTNR);
    INSERT INTO PERSONNRNYCKLAR (NYCKEL, PATIENTNR)
    SELECT NYCKEL, PATIENTNR FROM PERSONNRNYCKLAR_AV_KUNDER
    WHERE PATIENTNR IN (OLD.PATIENTNR, NEW.PATIENTNR);
END;

CREATE TRIGGER KUNDER_PERSONNRNYCKLAR_BORT AFTER DELETE ON KUNDER
BEGIN
    DELETE FROM PERSONNRNYCKLAR WHERE PATIENTNR = OLD.PATIENTNR;
    INSERT INTO PERSONNRNYCKLAR (NYCKEL, PATIENTNR)
    SELECT NYCKEL, PATIENTNR FROM PERSONNRNYCKLAR_AV_KUNDER WHERE PATIENTNR = OLD.PATIENTNR;
END;
