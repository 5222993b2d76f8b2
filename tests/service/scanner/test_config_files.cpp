// Configuration files that a power cut, a bad update or a hostile hand left damaged: the
// cached CONFIG.xml falls back to the system copy, a damaged system copy never reaches the
// cache, a file above the size bound is refused, and a damaged code file or system
// configuration is named in the log.
#include <gtest/gtest.h>
#include <unistd.h>

#include "startup_test.h"

namespace {

class ConfigFilesTest : public StartupTest {
  protected:
    // The system CONFIG.xml for the engine MOCKB, and the engine itself.
    std::string system_config() {
        write_config("MOCKB", {"MOCKB"});
        add_engine("MOCKB", 1, 1, {"probe=0"});
        return read_file(std::string(kConfigDir) + "CONFIG.xml");
    }
};

// A cached copy cut short (a save that died, a damaged partition): replaced by the system
// copy with a line that says so, and the start goes on.
TEST_F(ConfigFilesTest, ATruncatedCachedCopyIsReplacedByTheSystemCopy) {
    std::string config = system_config();
    write_file("/cache/CONFIG.xml", config.substr(0, config.size() / 2));
    start();
    EXPECT_TRUE(logged("open_cached_config cached copy damaged [/cache/CONFIG.xml], replaced by "
                       "[/system/usr/xml/CONFIG.xml]"));
    EXPECT_NE(read_file("/cache/CONFIG.xml").find("<ScannerType>MOCKB</ScannerType>"), std::string::npos);
    EXPECT_FALSE(exists("/cache/CONFIG.xml.tmp"));
}

// An unterminated system copy is not cached: the start fails while it is bad, and works
// once a good copy is back.
TEST_F(ConfigFilesTest, ASystemCopyRestoredAfterABadOneStartsTheService) {
    std::string config = system_config();
    write_file(std::string(kConfigDir) + "CONFIG.xml", config.substr(0, config.size() - 10));
    EXPECT_EQ(zpt_scaninit(), 0);
    EXPECT_TRUE(logged("open_cached_config system copy damaged, not cached [/system/usr/xml/CONFIG.xml]"));
    EXPECT_FALSE(exists("/cache/CONFIG.xml"));
    write_file(std::string(kConfigDir) + "CONFIG.xml", config);
    start();
    EXPECT_TRUE(logged("Found Sensor XML Src [/system/usr/xml/CONFIG.xml] Cache [/cache/CONFIG.xml] Index [2]"));
}

// A full cache partition takes the copy's file but not its bytes: the copy is a failed
// write, so the start fails with a line that names the file, a damaged cached copy stays
// as it was (on a first start no file appears) and no temporary file is left. Once there is
// room again the start heals.
TEST_F(ConfigFilesTest, AFullCachePartitionKeepsTheOldFileAndNamesIt) {
    std::string config = system_config();
    const std::string damaged = config.substr(0, config.size() / 2);
    for (bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "damaged cached copy" : "first start");
        if (cached)
            write_file("/cache/CONFIG.xml", damaged);
        else
            unlink(host("/cache/CONFIG.xml").c_str());
        sim_full_disk_install("/cache");
        EXPECT_EQ(zpt_scaninit(), 0);
        sim_full_disk_remove();
        EXPECT_TRUE(logged("open_cached_config cannot write [/cache/CONFIG.xml]"));
        EXPECT_FALSE(exists("/cache/CONFIG.xml.tmp"));
        if (cached)
            EXPECT_EQ(read_file("/cache/CONFIG.xml"), damaged);
        else
            EXPECT_FALSE(exists("/cache/CONFIG.xml"));
    }
    start();
    EXPECT_NE(read_file("/cache/CONFIG.xml").find("<ScannerType>MOCKB</ScannerType>"), std::string::npos);
}

// The size bound, the last accepted size and the first refused, plain and encrypted.
TEST_F(ConfigFilesTest, FilesAboveTheBoundAreRefused) {
    const std::string head = "<?xml version=\"1.0\"?>\n<Config><!--", tail = "--></Config>\n";
    for (size_t size : {size_t{XML_FILE_MAX}, size_t{XML_FILE_MAX + 1}}) {
        SCOPED_TRACE(size);
        write_file("/data/big.xml", head + std::string(size - head.size() - tail.size(), 'x') + tail);
        XML_HANDLE *h = XMLOpen("/data/big.xml");
        EXPECT_EQ(h != nullptr, size == XML_FILE_MAX);
        XMLClose(h);
        std::string plain = "<?xml version=\"1.0\"?>\n<Engine><Scaninfo>" + std::string(size - 100, 'y') + "</Scaninfo>";
        plain += std::string(size - plain.size() - 10, ' ') + "</Engine>\n";
        ASSERT_EQ(plain.size(), size);
        write_encrypted("BIGEN", plain);
        h = XMLOpenDecrypt("/system/usr/xml/BIGEN", svc_sandbox::kConfigKey);
        EXPECT_EQ(h != nullptr, size == XML_FILE_MAX);
        XMLClose(h);
    }
    EXPECT_TRUE(logged("XMLOpen too large [/data/big.xml] [1048577] [1048576]"));
    EXPECT_TRUE(logged("XMLOpenDecrypt too large [/system/usr/xml/BIGEN] [1048577] [1048576]"));
}

// A damaged code file of a camera engine: nothing is cached, the log names the file, and
// the device, which can decode nothing, never reports ready (as when the engine does not
// open).
TEST_F(ConfigFilesTest, ADamagedCodeFileIsNamedAndTheDeviceNeverReady) {
    write_config("MOCKB", {"MOCKB"});
    add_engine("MOCKB", 2, 1, {"probe=0"});
    write_file(std::string(kConfigDir) + "EngineSettingCodeEN", std::string(300, '\x5a'));
    start(false);
    ASSERT_TRUE(threads_ended());
    EXPECT_TRUE(logged("build_settings_cache cannot read [/system/usr/xml/EngineSettingCodeEN]"));
    EXPECT_TRUE(logged("probe_proc [MOCKB] cannot decode, not ready"));
    EXPECT_EQ(m_scanner_dev->codeGroups.next, &m_scanner_dev->codeGroups);
    EXPECT_EQ(zpt_scangetstate(), 0);
    EXPECT_EQ(zpt_scanopen(), 0);
    EXPECT_EQ(count("MOCKB", "init"), 0);
}

// A damaged system configuration: the defaults stay, and the log names the file.
TEST_F(ConfigFilesTest, ADamagedSystemConfigurationIsNamed) {
    system_config();
    write_file("/data/corvane/ZPTConfig.xml", "<?xml version=\"1.0\"?>\n<Config><DebugLevel>255</DebugLe");
    start();
    EXPECT_TRUE(logged("zptconfig_init cannot read [/data/corvane/ZPTConfig.xml], defaults kept"));
}

// A save goes through a temporary file: none is left, and the file parses whole.
TEST_F(ConfigFilesTest, ASaveLeavesTheWholeDocumentAndNoTemporaryFile) {
    write_file("/data/doc.xml", "<?xml version=\"1.0\"?>\n<Config>\n  <ScannerType>none</ScannerType>\n</Config>\n");
    XML_HANDLE *h = XMLOpen("/data/doc.xml");
    ASSERT_NE(h, nullptr);
    XMLSetCurNodeContent(h, nullptr, "ScannerType", "MOCKB");
    EXPECT_EQ(XMLSave(h, "/data/doc.xml"), 0);
    XMLClose(h);
    EXPECT_FALSE(exists("/data/doc.xml.tmp"));
    EXPECT_EQ(read_file("/data/doc.xml"),
              "<?xml version=\"1.0\"?>\n<Config>\n  <ScannerType>MOCKB</ScannerType>\n</Config>\n");
    // A save that cannot be written keeps the old file.
    make_dirs("/data/doc.xml.tmp");
    h = XMLOpen("/data/doc.xml");
    ASSERT_NE(h, nullptr);
    XMLSetCurNodeContent(h, nullptr, "ScannerType", "other");
    EXPECT_EQ(XMLSave(h, "/data/doc.xml"), -1);
    XMLClose(h);
    EXPECT_NE(read_file("/data/doc.xml").find("MOCKB"), std::string::npos);
    EXPECT_TRUE(logged("XMLSave Error [/data/doc.xml]"));
}

}  // namespace
