-- Search by personal number through an index, PostgreSQL dialect.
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
--     psql "host=db01 dbname=orla user=orla_owner" -1 -f schema/postgresql-personnr-search.sql
-- The kiosk notices the table at its next start.

DROP TRIGGER IF EXISTS KUNDER_PERSONNRNYCKLAR ON KUNDER;
DROP TRIGGER IF EXISTS KUNDER_PERSONNRNYCKLAR_TOMD ON KUNDER;
DROP TRIGGER IF EXISTS KUNDER_PERSONNRNYCKLAR_V2 ON KUNDER;
DROP TRIGGER IF EXISTS KUNDER_PERSONNRNYCKLAR_V2_TOMD ON KUNDER;
DROP FUNCTION IF EXISTS PERSONNRNYCKLAR_KUNDER_ANDRAD();
DROP FUNCTION IF EXISTS PERSONNRNYCKLAR_KUNDER_TOMD();
DROP FUNCTION IF EXISTS PERSONNRNYCKLAR_FORNYA(INTEGER);
DROP VIEW IF EXISTS PERSONNRNYCKLAR_AV_KUNDER;
DROP TABLE IF EXISTS PERSONNRNYCKLAR;

CREATE TABLE PERSONNRNYCKLAR (
    NYCKEL VARCHAR(13) NOT NULL,
    PATIENTNR INTEGER NOT NULL
);

-- The keys of each patient. NR is the stored number without its separators; each row of the
-- forms says, for a length of NR (L), where the date of birth starts (S) and how much of NR the
-- key takes from there (K), and where the last four digits start (T, 0: none).
CREATE VIEW PERSONNRNYCKLAR_AV_KUNDER AS
SELECT substr(N.NR, F.S, F.K)
           || CASE WHEN F.T > 0 THEN '-' || substr(N.NR, F.T, 4) ELSE '' END AS NYCKEL,
       N.PATIENTNR
FROM (SELECT PATIENTNR, replace(replace(replace(PERSONNR, '-', ''), '+', ''), ' ', '') AS NR
      FROM KUNDER) AS N
JOIN (VALUES (12, 3, 6, 0), (12, 3, 6, 9), (12, 1, 8, 9), (10, 1, 6, 0), (10, 1, 6, 7),
             (8, 3, 6, 0), (6, 1, 6, 0)) AS F (L, S, K, T)
    ON length(N.NR) = F.L;

INSERT INTO PERSONNRNYCKLAR (NYCKEL, PATIENTNR)
SELECT NYCKEL, PATIENTNR FROM PERSONNRNYCKLAR_AV_KUNDER;
CREATE INDEX PERSONNRNYCKLAR_NYCKEL ON PERSONNRNYCKLAR (NYCKEL, PATIENTNR);
CREATE INDEX PERSONNRNYCKLAR_PATIENTNR ON PERSONNRNYCKLAR (PATIENTNR);

-- A changed patient number gets the keys of every row that carries it, so rows sharing a
-- number keep theirs.
CREATE FUNCTION PERSONNRNYCKLAR_FORNYA(PATIENT INTEGER) RETURNS VOID LANGUAGE sql AS $$
    DELETE FROM PERSONNRNYCKLAR WHERE PATIENTNR = PATIENT;
    INSERT INTO PERSONNRNYCKLAR (NYCKEL, PATIENTNR)
    SELECT NYCKEL, PATIENTNR FROM PERSONNRNYCKLAR_AV_KUNDER WHERE PATIENTNR = PATIENT;
$$;

CREATE FUNCTION PERSONNRNYCKLAR_KUNDER_ANDRAD() RETURNS TRIGGER LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP IN ('UPDATE', 'DELETE') THEN
        PERFORM PERSONNRNYCKLAR_FORNYA(OLD.PATIENTNR);
    END IF;
    IF TG_OP IN ('INSERT', 'UPDATE') THEN
        PERFORM PERSONNRNYCKLAR_FORNYA(NEW.PATIENTNR);
    END IF;
    RETURN NULL;
END
$$;

CREATE FUNCTION PERSONNRNYCKLAR_KUNDER_TOMD() RETURNS TRIGGER LANGUAGE plpgsql AS $$
BEGIN
    TRUNCATE PERSONNRNYCKLAR;
    RETURN NULL;
END
$$;

CREATE TRIGGER KUNDER_PERSONNRNYCKLAR_V2 AFTER INSERT OR UPDATE OF PERSONNR, PATIENTNR OR DELETE
    ON KUNDER FOR EACH ROW EXECUTE FUNCTION PERSONNRNYCKLAR_KUNDER_ANDRAD();
CREATE TRIGGER KUNDER_PERSONNRNYCKLAR_V2_TOMD AFTER TRUNCATE
    ON KUNDER FOR EACH STATEMENT EXECUTE FUNCTION PERSONNRNYCKLAR_KUNDER_TOMD();
