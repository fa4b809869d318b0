-- The sample database that statements run against when no file is open: the tables STUDENT and DEPARTMENT
-- that the example statements talk about.
--
-- The rows are chosen so that every example returns rows that show what it teaches: fees that start with
-- 200 (20000, 2005) or only contain it (12003, 22003); 0 in the second and third place (30012); a five-digit
-- value from 2 to 3 (22003); fees that start with 2 but are too short for '2_%_%' (28); ages 25, 27 and 30
-- among others; names that occur three times, twice and once, for GROUP BY, HAVING and DISTINCT; the same
-- address with different fees, for ordering by two columns; and students with and without a department.
CREATE TABLE STUDENT(
  ID      INTEGER PRIMARY KEY,
  NAME    TEXT    NOT NULL,
  AGE     INTEGER NOT NULL,
  ADDRESS CHAR(50),
  FEES    INTEGER
);

CREATE TABLE DEPARTMENT(
  ID     INTEGER PRIMARY KEY,
  DEPT   TEXT    NOT NULL,
  EMP_ID INTEGER NOT NULL REFERENCES STUDENT(ID)
);

INSERT INTO STUDENT(ID, NAME, AGE, ADDRESS, FEES) VALUES
  (1, '张伟', 25, '北京', 20000),
  (2, '王芳', 27, '上海', 2005),
  (3, '李娜', 30, '广州', 12003),
  (4, '张伟', 22, '北京', 22003),
  (5, '刘洋', 25, '深圳', 4502),
  (6, '王芳', 23, '北京', 6500),
  (7, '陈静', 24, '上海', 28),
  (8, '张伟', 30, '杭州', 30012);

INSERT INTO DEPARTMENT(ID, DEPT, EMP_ID) VALUES
  (1, '计算机', 1),
  (2, '数学', 2),
  (3, '物理', 4),
  (4, '计算机', 7);
