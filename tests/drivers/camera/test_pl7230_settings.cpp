// The PL7230 driver's code settings: decoder properties of the build's decoder, rows of the
// settings database checked with the sqlite3 command line.
#include <unistd.h>

#include "pl7230_test.h"

namespace {

// The value<N> attributes name settings whose names are their values in decimal, so that
// the decoder's value finds its index again.
class Pl7230SettingsTest : public Pl7230Test {
  protected:
    void SetUp() override {
        Pl7230Test::SetUp();
        install_decoder();
        write_file(kProbePath, "");
        open_engine_xml(engine_xml(probe_cmd(kPlatform, kProbePath), "", "<ScanBuffer>2</ScanBuffer>"));
        open_code_xml("<?xml version=\"1.0\"?>\n<Root><Code><QR>"
                      "<Enable value0=\"65536\" value1=\"65537\">QR_ENABLE</Enable>"
                      "<Minlen name=\"2\">QR_MINLEN</Minlen>"
                      "<Maxlen name=\"255\">QR_MAXLEN</Maxlen>"
                      "<Mode value0=\"65536\" value2=\"65537\">QR_ENABLE</Mode>"
                      "</QR></Code></Root>\n");
        add_setting("QR_ENABLE", "20200");
        add_setting("QR_MINLEN", "20201");
        add_setting("QR_MAXLEN", "20202");
        add_setting("65537", "10001");
        add_setting("65536", "10000");
        ASSERT_EQ(record_.scanner_probe(&record_), 0);
        ASSERT_EQ(record_.scanner_init(&record_), 0);
    }
    // The table's rows "CodeID|Attribute|State", one a line.
    std::string rows() {
        std::string out;
        EXPECT_TRUE(svc_sandbox::run_tool(
            {"sqlite3", host("/cache/Decode.db"), "SELECT CodeID, Attribute, State FROM Decode ORDER BY ID;"}, &out));
        return out;
    }
    // The three QR settings read back from their defaults, rows inserted.
    void sync_qr() {
        ASSERT_EQ(record_.scanner_sync(&record_, "QR", "Enable"), 1);
        ASSERT_EQ(record_.scanner_sync(&record_, "QR", "Minlen"), 2);
        ASSERT_EQ(record_.scanner_sync(&record_, "QR", "Maxlen"), 255);
    }
    std::string get(const char *param) {
        char out[32] = {};
        EXPECT_EQ(record_.scanner_get(&record_, "QR", param, out), 1);
        return out;
    }
};

TEST_F(Pl7230SettingsTest, SyncInsertsTheDefaultOnceAndApplies) {
    EXPECT_EQ(record_.scanner_sync(&record_, "QR", "Enable"), 1);
    EXPECT_EQ(record_.scanner_sync(&record_, "QR", "Maxlen"), 255);
    EXPECT_EQ(rows(), "QR|Enable|1\nQR|Maxlen|255\n");
    EXPECT_EQ(get("Enable"), "1");
    EXPECT_EQ(get("Maxlen"), "255");
    // A second sync finds the rows.
    EXPECT_EQ(record_.scanner_sync(&record_, "QR", "Enable"), 1);
    EXPECT_EQ(record_.scanner_sync(&record_, "QR", "Maxlen"), 255);
    EXPECT_EQ(rows(), "QR|Enable|1\nQR|Maxlen|255\n");
    EXPECT_TRUE(logged("Setting Insert [QR] [Enable] [1]"));
}

TEST_F(Pl7230SettingsTest, SetChecksBoundsAndKeepsRowsOnlyForAcceptedValues) {
    sync_qr();
    if (HasFatalFailure()) return;
    const std::string before = rows();
    struct Case {
        const char *param;
        const char *value;
        int expected;
    };
    const Case refused[] = {
        {"Minlen", "1", -1},  // below its bound
        {"Maxlen", "256", -1}, // above its bound
        {"Mode", "1", -1},    // no value1: property value 0, refused
        {"Absent", "1", -1},  // not in the configuration
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.param);
        EXPECT_EQ(record_.scanner_set(&record_, "QR", c.param, c.value), c.expected);
    }
    EXPECT_EQ(record_.scanner_set(&record_, "QR", "Maxlen", nullptr), -1);
    EXPECT_EQ(record_.scanner_set(&record_, "NOCODE", "Maxlen", "5"), -1);
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(get("Maxlen"), "255");

    EXPECT_EQ(record_.scanner_set(&record_, "QR", "Maxlen", "100"), 0);
    EXPECT_EQ(record_.scanner_set(&record_, "QR", "Enable", "0"), 0);
    EXPECT_EQ(get("Maxlen"), "100");
    EXPECT_EQ(get("Enable"), "0");
    EXPECT_EQ(rows(), "QR|Enable|0\nQR|Minlen|2\nQR|Maxlen|100\n");

    // The rows survive a close and a new setup; sync then applies them.
    record_.scanner_close(&record_);
    record_.scanner_deinit(&record_);
    ASSERT_EQ(record_.scanner_init(&record_), 0);
    EXPECT_EQ(record_.scanner_sync(&record_, "QR", "Maxlen"), 100);
    EXPECT_EQ(record_.scanner_sync(&record_, "QR", "Enable"), 0);
    EXPECT_EQ(get("Maxlen"), "100");
    EXPECT_EQ(get("Enable"), "0");
    EXPECT_EQ(rows(), "QR|Enable|0\nQR|Minlen|2\nQR|Maxlen|100\n");
}

// A value is a number the parameter takes, or nothing is set: no text reaches the decoder
// or the database unchecked.
TEST_F(Pl7230SettingsTest, ValuesAreCheckedBeforeTheDecoderAndTheDatabase) {
    sync_qr();
    if (HasFatalFailure()) return;
    const std::string before = rows();
    struct Case {
        const char *param;
        std::string value;
    };
    const Case refused[] = {
        {"Enable", "0' where 1=1; DROP TABLE Decode; --"},
        {"Enable", "0" + std::string(200, ' ')},
        {"Enable", "1'"},
        {"Enable", "99999"},  // no value99999
        {"Enable", "-1"},
        {"Enable", ""},
        {"Enable", " 0"},
        {"Maxlen", "-1"},
        {"Maxlen", "1234567890"},
        {"Minlen", "0x10"},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(record_.scanner_set(&record_, "QR", c.param, c.value.c_str()), -1);
    }
    EXPECT_TRUE(logged("scanner_set refused [QR] [Enable] [0' where 1=1; DROP TABLE Decode;] [35]"));
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(get("Enable"), "1");
    EXPECT_EQ(get("Maxlen"), "255");
    EXPECT_EQ(record_.scanner_set(&record_, "QR", "Maxlen", "100"), 0);
    EXPECT_EQ(record_.scanner_set(&record_, "QR", "Enable", "0"), 0);
    EXPECT_EQ(rows(), "QR|Enable|0\nQR|Minlen|2\nQR|Maxlen|100\n");
}

// A stored value the parameter does not take is not applied at the next start: the default
// replaces it, in the database too.
TEST_F(Pl7230SettingsTest, AStoredValueOutOfRangeGivesWayToTheDefault) {
    ASSERT_EQ(record_.scanner_sync(&record_, "QR", "Enable"), 1);
    ASSERT_EQ(record_.scanner_sync(&record_, "QR", "Maxlen"), 255);
    record_.scanner_close(&record_);
    record_.scanner_deinit(&record_);
    std::string out;
    ASSERT_TRUE(svc_sandbox::run_tool({"sqlite3", host("/cache/Decode.db"),
                                       "UPDATE Decode SET State=99999 WHERE Attribute='Enable';"
                                       "UPDATE Decode SET State=256 WHERE Attribute='Maxlen';"},
                                      &out))
        << out;
    ASSERT_EQ(record_.scanner_init(&record_), 0);
    EXPECT_EQ(record_.scanner_sync(&record_, "QR", "Enable"), 1);
    EXPECT_EQ(record_.scanner_sync(&record_, "QR", "Maxlen"), 255);
    EXPECT_TRUE(logged("scanner_sync stored value refused [QR] [Enable] [99999], default used"));
    EXPECT_TRUE(logged("scanner_sync stored value refused [QR] [Maxlen] [256], default used"));
    EXPECT_EQ(get("Enable"), "1");
    EXPECT_EQ(rows(), "QR|Enable|1\nQR|Maxlen|255\n");
}

// A stored value that is not a number is read as strictly as a set takes it: it gives way
// to the default (Enable 1, Maxlen 255), in the database too, instead of reading as 0 and
// switching the code off.
TEST_F(Pl7230SettingsTest, AStoredValueThatIsNotANumberGivesWayToTheDefault) {
    sync_qr();
    if (HasFatalFailure()) return;
    for (const char *text : {"abc", "", "1x"}) {
        SCOPED_TRACE(std::string("'") + text + "'");
        record_.scanner_close(&record_);
        record_.scanner_deinit(&record_);
        std::string out;
        const std::string sql = std::string("UPDATE Decode SET State='") + text + "' WHERE CodeID='QR';";
        ASSERT_TRUE(svc_sandbox::run_tool({"sqlite3", host("/cache/Decode.db"), sql}, &out)) << out;
        ASSERT_EQ(record_.scanner_init(&record_), 0);
        EXPECT_EQ(record_.scanner_sync(&record_, "QR", "Enable"), 1);
        EXPECT_EQ(record_.scanner_sync(&record_, "QR", "Maxlen"), 255);
        EXPECT_TRUE(logged(std::string("scanner_sync stored value refused [QR] [Enable] [") + text + "], default used"));
        EXPECT_EQ(get("Enable"), "1");
        EXPECT_EQ(get("Maxlen"), "255");
        EXPECT_EQ(rows(), "QR|Enable|1\nQR|Minlen|" + std::string(text) + "\nQR|Maxlen|255\n");
        ASSERT_EQ(record_.scanner_sync(&record_, "QR", "Minlen"), 2);
    }
}

// A set whose row cannot be updated (the database refuses the write) fails, and the
// decoder gets its old value back.
TEST_F(Pl7230SettingsTest, ASetWhoseUpdateFailsIsUndone) {
    sync_qr();
    if (HasFatalFailure()) return;
    std::string out;
    ASSERT_TRUE(svc_sandbox::run_tool({"sqlite3", host("/cache/Decode.db"),
                                       "CREATE TRIGGER refuse BEFORE UPDATE ON Decode BEGIN "
                                       "SELECT RAISE(ABORT, 'refused'); END;"},
                                      &out))
        << out;
    EXPECT_EQ(record_.scanner_set(&record_, "QR", "Enable", "0"), -1);
    EXPECT_EQ(get("Enable"), "1");
    EXPECT_TRUE(logged("scanner_set not stored, undone [QR] [Enable] [0] [update failed]"));
    EXPECT_EQ(rows(), "QR|Enable|1\nQR|Minlen|2\nQR|Maxlen|255\n");
}

// Without a database nothing can be stored: a set fails and the decoder keeps its value.
TEST_F(Pl7230SettingsTest, WithoutADatabaseASetFailsAndIsUndone) {
    ASSERT_EQ(record_.scanner_sync(&record_, "QR", "Enable"), 1);
    record_.scanner_close(&record_);
    record_.scanner_deinit(&record_);
    ASSERT_EQ(unlink(host("/cache/Decode.db").c_str()), 0);
    make_dirs("/cache/Decode.db");  // a folder in its place: no database opens
    ASSERT_EQ(record_.scanner_init(&record_), 0);
    EXPECT_EQ(record_.scanner_sync(&record_, "QR", "Enable"), 1);
    EXPECT_EQ(record_.scanner_set(&record_, "QR", "Enable", "0"), -1);
    EXPECT_EQ(get("Enable"), "1");
    EXPECT_TRUE(logged("scanner_set not stored, undone [QR] [Enable] [0] [no database]"));
}

}  // namespace
