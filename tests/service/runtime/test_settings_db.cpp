// The settings database with the real SQLite loaded at run time under the test root; the
// sqlite3 command line is the oracle for what the files hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_test.h"

namespace {

// OpenX3DecodeDB works on the first file and may fill it from the second; OpenDefaultConfigDB
// opens the second directly.
constexpr const char *kWork = "/cache/Decode.db";
constexpr const char *kMaster = "/unrecoverable/db/Decode.db";

class SettingsDbTest : public ConfigTest {
  protected:
    // Closes the handle a test left in db_ before the base class takes its fixture down. db_ is
    // still null in a test that opened nothing, so a null handle has to be accepted here.
    void TearDown() override {
        SqliteClose(db_);
        ConfigTest::TearDown();
    }

    // The sqlite3 command line's output for one statement over a device file.
    std::string sql(const std::string &device_path, const std::string &statement) {
        // The tool runs in its own process and reads the file itself, so it sees what was
        // committed and not the state of the runtime's handle. It also creates a database file
        // that does not exist yet.
        std::string out;
        EXPECT_TRUE(svc_sandbox::run_tool({"sqlite3", host(device_path), statement}, &out)) << statement;
        return out;
    }
    void make_master(const std::string &rows) {
        // SQLite creates a missing file but not a missing directory.
        make_dirs("/unrecoverable/db");
        sql(kMaster,
            "CREATE TABLE Decode(ID INTEGER PRIMARY KEY AUTOINCREMENT,CodeID VARCHAR(20),Attribute "
            "VARCHAR(20),State INTEGER);" +
                rows);
    }
    // The States the runtime's select gives for (code, attribute).
    std::vector<std::string> select(const char *code, const char *attribute, int *result = nullptr) {
        std::vector<std::string> rows;
        // The rows vector travels through the callback's context pointer, so it must outlive the
        // call, which it does as a local here.
        int r = SqliteSelectDefalut(db_, "Decode", code, attribute, collect_row, &rows);
        if (result != nullptr) *result = r;
        return rows;
    }
    // Runs once for each row and copies the first column, so the strings stay valid after the
    // callback. An SQL NULL has no text and is stored as the word NULL. Returning 0 asks for the
    // next row.
    static int collect_row(void *context, int columns, char **texts, char **) {
        auto *rows = static_cast<std::vector<std::string> *>(context);
        rows->push_back(columns > 0 && texts[0] != nullptr ? texts[0] : "NULL");
        return 0;
    }

    sqlite3 *db_ = nullptr;
};

const char kColumns[] =
    "0|ID|INTEGER|0||1\n1|CodeID|VARCHAR(20)|0||0\n2|Attribute|VARCHAR(20)|0||0\n3|State|INTEGER|0||0\n";

TEST_F(SettingsDbTest, WithoutCopiesTheWorkingCopyIsCreatedEmpty) {
    link(svc_sandbox::kSqlite);
    make_dirs("/cache");
    db_ = OpenX3DecodeDB();
    ASSERT_NE(db_, nullptr);
    EXPECT_EQ(sql(kWork, "PRAGMA table_info(Decode);"), kColumns);
    EXPECT_TRUE(select("QRCode", "Enable").empty());
    EXPECT_EQ(SqliteInsertDefault(db_, "Decode", "QRCode", "Enable", 1), 0);
    EXPECT_EQ(select("QRCode", "Enable"), std::vector<std::string>{"1"});
    // The insert takes the state as a number, the update as text. The column has INTEGER affinity,
    // so SQLite stores the text "0" as the number 0.
    EXPECT_EQ(SqliteUpdateDefalut(db_, "Decode", "QRCode", "Enable", "0"), 0);
    EXPECT_EQ(select("QRCode", "Enable"), std::vector<std::string>{"0"});
    EXPECT_FALSE(exists(kMaster));
}

TEST_F(SettingsDbTest, AGarbageWorkingCopyIsReplacedByTheMaster) {
    link(svc_sandbox::kSqlite);
    make_master("INSERT INTO Decode VALUES(NULL,'QRCode','Enable',1);");
    // Kept from before the open, to compare with the working copy and later with the master
    // itself.
    std::string master = read_file(kMaster);
    write_file(kWork, std::string(4096, 'x'));
    db_ = OpenX3DecodeDB();
    ASSERT_NE(db_, nullptr);
    // This comparison has to come before the insert below, which changes the working copy.
    EXPECT_EQ(read_file(kWork), master) << "a byte copy of the master";
    EXPECT_EQ(select("QRCode", "Enable"), std::vector<std::string>{"1"});
    EXPECT_EQ(SqliteInsertDefault(db_, "Decode", "Aztec", "Enable", 0), 0);
    EXPECT_EQ(select("Aztec", "Enable"), std::vector<std::string>{"0"});
    EXPECT_EQ(read_file(kMaster), master) << "the master is never written";
    EXPECT_TRUE(logged("OpenX3DecodeDB replaced [/cache/Decode.db]"));
}

// Without a usable master a damaged, emptied or missing working copy ends as an empty
// table, and statements work on it.
TEST_F(SettingsDbTest, WithoutAUsableMasterTheWorkingCopyIsRecreated) {
    link(svc_sandbox::kSqlite);
    struct Case {
        const char *what;
        const char *work;    // nullptr: no working copy
        const char *master;  // nullptr: no master
    };
    const Case cases[] = {
        {"garbage, no master", "garbage garbage garbage", nullptr},
        {"zero bytes, no master", "", nullptr},
        {"garbage, garbage master", "garbage garbage garbage", "master garbage"},
        {"missing, garbage master", nullptr, "master garbage"},
        {"missing, empty master", nullptr, ""},
        {"a database without the table", "", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both files are removed first, so that a null entry really means a missing file and
        // nothing is left from the case before.
        unlink_device(kWork);
        unlink_device(kMaster);
        make_dirs("/cache");
        if (c.work != nullptr) write_file(kWork, c.work);
        if (c.master != nullptr) write_file(kMaster, c.master);
        // The zero-byte file just written counts as an empty database for SQLite, so the tool can
        // create another table in it. The result is a valid database in which only Decode is
        // missing.
        if (std::string(c.what) == "a database without the table") sql(kWork, "CREATE TABLE Other(x INTEGER);");
        db_ = OpenX3DecodeDB();
        ASSERT_NE(db_, nullptr);
        EXPECT_EQ(sql(kWork, "PRAGMA table_info(Decode);"), kColumns);
        EXPECT_EQ(sql(kWork, "select count(*) from Decode;"), "0\n");
        EXPECT_EQ(SqliteInsertDefault(db_, "Decode", "QRCode", "Enable", 3), 0);
        EXPECT_EQ(select("QRCode", "Enable"), std::vector<std::string>{"3"});
        // A master that cannot be used is left as it is, not repaired or removed.
        if (c.master != nullptr) {
            EXPECT_EQ(read_file(kMaster), c.master);
        }
        // Each round opens a new handle, so the old one is closed here. Setting it to null keeps
        // TearDown from closing it a second time if a later ASSERT ends the test.
        SqliteClose(db_);
        db_ = nullptr;
    }
}

TEST_F(SettingsDbTest, StatementsAndTheirLimits) {
    link(svc_sandbox::kSqlite);
    make_dirs("/cache");
    db_ = OpenX3DecodeDB();
    ASSERT_NE(db_, nullptr);
    // Texts are bound as parameters: a quote is a character like any other, a statement in
    // a value is only text, and no length of a text is a statement's length.
    EXPECT_EQ(SqliteInsertDefault(db_, "Decode", "Code'39", "Enable", 1), 0);
    EXPECT_EQ(select("Code'39", "Enable"), std::vector<std::string>{"1"});
    // An update that matches no row still returns 0 and adds none, so the result does not tell
    // whether anything was changed. The count stays at the one row inserted above.
    EXPECT_EQ(SqliteUpdateDefalut(db_, "Decode", "QRCode", "Missing", "3"), 0);
    EXPECT_EQ(sql(kWork, "select count(*) from Decode;"), "1\n");
    // The quote after the 0 would end the literal if the text were pasted into the statement. As
    // this is no number, the INTEGER column keeps it as text and the select returns it unchanged.
    const std::string injection = "0' where 1=1; DROP TABLE Decode; --";
    EXPECT_EQ(SqliteUpdateDefalut(db_, "Decode", "Code'39", "Enable", injection.c_str()), 0);
    EXPECT_EQ(select("Code'39", "Enable"), std::vector<std::string>{injection});
    EXPECT_EQ(sql(kWork, "select count(*) from Decode;"), "1\n") << "the table is still there";
    // The code alone is as long as SQLITE_STATEMENT_MAX. The declared VARCHAR(20) does not cut it
    // either, since SQLite does not enforce such lengths.
    std::string long_code(SQLITE_STATEMENT_MAX, 'c');
    EXPECT_EQ(SqliteInsertDefault(db_, "Decode", long_code.c_str(), "A", 1), 0);
    EXPECT_EQ(select(long_code.c_str(), "A"), std::vector<std::string>{"1"});
    EXPECT_EQ(sql(kWork, "select count(*) from Decode;"), "2\n");
    // The table's name is part of the statement: only a plain identifier.
    EXPECT_EQ(SqliteInsertDefault(db_, "Decode;DROP TABLE Decode", "QRCode", "Enable", 1), -1);
    EXPECT_TRUE(logged("Sqlite refused table name [Decode;DROP TABLE Decode]"));

    EXPECT_EQ(SqliteInsertDefault(nullptr, "Decode", "QRCode", "Enable", 1), -1);
    EXPECT_EQ(SqliteCreateDefault(db_, "Decode"), -1) << "the table exists";
    // A made-up address that must never be followed. It is not null, so the check below can show
    // that the failed open cleared it.
    sqlite3 *none = reinterpret_cast<sqlite3 *>(1);
    EXPECT_EQ(SqliteOpen("/nodir/deeper/x.db", &none), -1);
    EXPECT_EQ(none, nullptr) << "the handle of a failed open is closed and cleared";
    EXPECT_EQ(SqliteOpen(nullptr, &none), -1);
}

TEST_F(SettingsDbTest, TheMasterCopyIsOpenedWithItsDirectory) {
    link(svc_sandbox::kSqlite);
    // No directory is made beforehand, unlike /cache in the other tests: this open has to create
    // /unrecoverable/db/ itself.
    db_ = OpenDefaultConfigDB();
    ASSERT_NE(db_, nullptr);
    EXPECT_EQ(is_dir_exit("/unrecoverable/db/"), 0);
    EXPECT_TRUE(logged("OpenDefaultConfigDB [/unrecoverable/db/]"));
    EXPECT_TRUE(logged("Create Dir [/unrecoverable/db/]"));
    EXPECT_EQ(sql(kMaster, "PRAGMA table_info(Decode);"), kColumns);
    EXPECT_EQ(SqliteInsertDefault(db_, "Decode", "QRCode", "Enable", 1), 0);
    // Closing and opening again shows that the row is in the file and that the second open does
    // not create the table anew.
    SqliteClose(db_);
    db_ = OpenDefaultConfigDB();
    ASSERT_NE(db_, nullptr);
    EXPECT_EQ(select("QRCode", "Enable"), std::vector<std::string>{"1"}) << "an existing master is kept";
}

// No link call places SQLite under the test root, so loading it fails and each open reports that
// instead of crashing. /cache does exist, so the missing working copy at the end is not due to a
// missing directory.
TEST_F(SettingsDbTest, WithoutSqliteEveryOpenFails) {
    make_dirs("/cache");
    sqlite3 *db = nullptr;
    EXPECT_EQ(SqliteInit(), -1);
    EXPECT_EQ(SqliteOpen(kWork, &db), -1);
    EXPECT_EQ(db, nullptr);
    EXPECT_EQ(OpenX3DecodeDB(), nullptr);
    EXPECT_EQ(OpenDefaultConfigDB(), nullptr);
    EXPECT_TRUE(logged("dlopen Error ["));
    EXPECT_EQ(SqliteCreateDefault(nullptr, "Decode"), -1);
    EXPECT_FALSE(exists(kWork));
}

}  // namespace
