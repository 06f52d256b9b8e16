/*
 * Tests ModifyScatter, which copies scatter_demo.xml from the firmware data folder to scatter.xml
 * in the flash folder and sets each partition's is_download from g_strFlashTypes and
 * g_bBurnPreloader. It also tests rewriteScatterText, which applies the same rewrite to a string.
 * Each test writes a template, sets both globals (PackageMachine resets them per machine), calls
 * ModifyScatter and parses the result through flagsOf. The template's is_download texts hold type
 * names, which the rewrite turns into true or false. ModifyScatter returns 1 on success and 0 when
 * the template is missing, unparseable, lacks general or storage_type, or cannot be copied.
 */
#include <gtest/gtest.h>

#include <map>
#include <tinyxml2.h>

#include "imagematch/description/scatter_file.h"
#include "package_fixture.h"

namespace {

using namespace imagematch;
using namespace skerry::test::imagematch;
using imagematch_packages_test::PackageMachine;
using skerry::test::readTextFile;
using skerry::test::writeTextFile;
namespace fs = std::filesystem;

struct Flags {
  std::map<std::string, std::string> isDownload;  // partition name -> is_download text ("<none>")
  std::map<std::string, std::string> fileName;
};

// Walks root, then the first storage_type, then its children from the first partition_index on. A
// parse failure is reported through EXPECT_EQ and leaves both maps empty.
Flags flagsOf(const std::string& xml) {
  Flags flags;
  tinyxml2::XMLDocument doc;
  EXPECT_EQ(doc.Parse(xml.c_str()), tinyxml2::XML_SUCCESS);
  const tinyxml2::XMLElement* storage = doc.RootElement() ? doc.RootElement()->FirstChildElement("storage_type") : nullptr;
  for (const tinyxml2::XMLElement* p = storage ? storage->FirstChildElement("partition_index") : nullptr; p;
       p = p->NextSiblingElement()) {
    const tinyxml2::XMLElement* d = p->FirstChildElement("is_download");
    const tinyxml2::XMLElement* f = p->FirstChildElement("file_name");
    flags.isDownload[p->Attribute("name")] = d ? (d->GetText() ? d->GetText() : "") : "<none>";
    flags.fileName[p->Attribute("name")] = f ? (f->GetText() ? f->GetText() : "") : "<none>";
  }
  return flags;
}

// The host path where ModifyScatter writes its result.
std::string scatterHost(const PackageMachine& m) { return m.host(m.paths.flashFolder + "scatter.xml"); }
void putTemplate(const PackageMachine& m, const ScatterTemplate& t) {
  // Places the template where ModifyScatter reads it.
  writeTextFile(m.host(m.paths.firmwareDataFolder() + "scatter_demo.xml"), t.xml());
}

// SYS0..SYS30 of the standard template: preloader, loader_ext-verified, loader_ext, boot,
// system (AP), md1img (MD), OP_OTA, OEM_OTA, DEV_OTA, SYS30 (NONE).
TEST(ModifyScatter, MarksThePartitionsOfTheListedTypes) {
  struct Case {
    const char* what;
    std::string types;
    bool burnPreloader;
    // For example, ";MD;OP_OTA;" gives "fffff" "tt" "fff": only SYS5 (MD) and SYS6 (OP_OTA) are
    // turned on.
    std::string expected;  // is_download of SYS0..SYS8 and SYS30, as t/f
    std::vector<std::string> notBurned;
  } cases[] = {
      {"two types", ";MD;OP_OTA;", false, "fffff" "tt" "fff",
       {"preloader_k6880v1_mdot2_datacard.bin", "loader_ext-verified.img", "loader_ext.img"}},
      {"AP without preloader", ";AP;", false, "fff" "tt" "fffff",
       {"preloader_k6880v1_mdot2_datacard.bin", "loader_ext-verified.img", "loader_ext.img"}},
      {"AP with preloader", ";AP;", true, "ttttt" "fffff", {}},
      {"an empty entry names no empty type", ";OEM_OTA;;DEV_OTA;", true, "fffffff" "tt" "f", {}},
      {"types match whole entries only", ";OP;OEM;AP_X;", true, "ffffffffff", {}},
      {"BIOS SAR image", ";BIOS_OTA;OEM_OTA;", true, "fffffff" "tf" "t", {}},
  };
  // The order matches the letters of each expected string.
  const char* names[] = {"SYS0", "SYS1", "SYS2", "SYS3", "SYS4", "SYS5", "SYS6", "SYS7", "SYS8", "SYS30"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackageMachine m;
    putTemplate(m, standardScatterTemplate());
    g_strFlashTypes = c.types;
    g_bBurnPreloader = c.burnPreloader;
    EXPECT_EQ(ModifyScatter(m.paths), 1);
    const Flags flags = flagsOf(readTextFile(scatterHost(m)));
    for (std::size_t i = 0; i < std::size(names); ++i)
      EXPECT_EQ(flags.isDownload.at(names[i]), c.expected[i] == 't' ? "true" : "false") << names[i];
    // SYS30's file_name becomes BIOS_OTA.img only when ;BIOS_OTA; is listed; its is_download
    // follows the same listing, as the last case's final t shows.
    EXPECT_EQ(flags.fileName.at("SYS30"), c.types.find(";BIOS_OTA;") != std::string::npos ? "BIOS_OTA.img" : "NONE");
    // Without preloader burning, each of the three loader files is logged as not burned; with it,
    // no such line appears at all.
    for (const std::string& file : c.notBurned) EXPECT_TRUE(m.logHas("Don't burn " + file)) << file;
    if (c.notBurned.empty()) {
      EXPECT_FALSE(m.logHas("Don't burn"));
    }
    for (const char* line : {"modify scatter begin", "Copy Scatter_demo.xml success.", "modify scatter end",
                             "C:\\Program Files\\Skerry\\FwSwitchBin\\FlashData\\scatter.xml",
                             "C:\\Program Files\\Skerry\\FwSwitchBin\\FirmwareData\\scatter_demo.xml"})
      EXPECT_TRUE(m.logHas(line)) << line;
  }
}

TEST(ModifyScatter, TheRewrittenFileIsIndentedAndKeepsTheRest) {
  PackageMachine m;
  putTemplate(m, standardScatterTemplate());
  g_strFlashTypes = ";MD;";
  ASSERT_EQ(ModifyScatter(m.paths), 1);
  const std::string text = readTextFile(scatterHost(m));
  // Four spaces before <general> show that the output is re-indented; the platform and
  // partition_name lines show that untouched content survives.
  EXPECT_NE(text.find("\n    <general>"), std::string::npos) << text;
  EXPECT_NE(text.find("<platform>MT6880</platform>"), std::string::npos);
  EXPECT_NE(text.find("<partition_name>SYS5</partition_name>"), std::string::npos);
}

TEST(ModifyScatter, PartitionsWithoutTheirElementsAreLeftAsTheyAre) {
  PackageMachine m;
  ScatterTemplate t;
  // Each partition is name, file_name and is_download text, where std::nullopt omits the element.
  t.partitions = {{"A", "a.img", "MD"}, {"NOFILE", std::nullopt, "MD"}, {"NOFLAG", "b.img", std::nullopt},
                  {"EMPTY", "c.img", ""}, {"SYS30", std::nullopt, "NONE"}, {"B", "d.img", "OP_OTA"}};
  putTemplate(m, t);
  g_strFlashTypes = ";MD;BIOS_OTA;";
  ASSERT_EQ(ModifyScatter(m.paths), 1);
  const Flags flags = flagsOf(readTextFile(scatterHost(m)));
  EXPECT_EQ(flags.isDownload.at("A"), "true");
  // A partition lacking file_name keeps its is_download text even though its type MD is listed.
  EXPECT_EQ(flags.isDownload.at("NOFILE"), "MD");
  EXPECT_EQ(flags.fileName.at("NOFILE"), "<none>");
  EXPECT_EQ(flags.isDownload.at("NOFLAG"), "<none>");
  // An empty is_download names no type and becomes false.
  EXPECT_EQ(flags.isDownload.at("EMPTY"), "false");
  EXPECT_EQ(flags.isDownload.at("SYS30"), "NONE");
  // OP_OTA is not in ";MD;BIOS_OTA;", so B becomes false.
  EXPECT_EQ(flags.isDownload.at("B"), "false");
}

TEST(ModifyScatter, AnEmptyTypeListLeavesTheCopiedTemplate) {
  PackageMachine m;
  putTemplate(m, standardScatterTemplate());
  g_strFlashTypes.clear();
  EXPECT_EQ(ModifyScatter(m.paths), 1);
  // With no types, the result is byte-identical to the template, so the rewrite never runs.
  EXPECT_EQ(readTextFile(scatterHost(m)), standardScatterTemplate().xml());
}

TEST(ModifyScatter, TemplatesThatCannotGiveAScatterFileFail) {
  struct Case {
    const char* what;
    std::optional<std::string> templateText;
    const char* line;
  } cases[] = {
      {"missing template", std::nullopt, "Scatter_demo.xml not exist"},
      {"not XML", std::string("<flashtool-config><general>"), "Modify scatter download flags failed"},
      {"no general", [] { auto t = standardScatterTemplate(); t.withGeneral = false; return t.xml(); }(),
       "Modify scatter download flags failed"},
      {"no storage_type", [] { auto t = standardScatterTemplate(); t.withStorageType = false; return t.xml(); }(),
       "Modify scatter download flags failed"},
      {"empty", std::string(), "Modify scatter download flags failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackageMachine m;
    if (c.templateText) writeTextFile(m.host(m.paths.firmwareDataFolder() + "scatter_demo.xml"), *c.templateText);
    g_strFlashTypes = ";AP;";
    EXPECT_EQ(ModifyScatter(m.paths), 0);
    EXPECT_TRUE(m.logHas(c.line));
    EXPECT_TRUE(m.logHas("modify scatter end"));
  }
}

TEST(ModifyScatter, ATemplateThatCannotBeCopiedFails) {
  PackageMachine m;
  putTemplate(m, standardScatterTemplate());
  // The destination is a folder: the copy cannot replace it.
  fs::create_directories(scatterHost(m) + "/blocked");
  g_strFlashTypes = ";AP;";
  EXPECT_EQ(ModifyScatter(m.paths), 0);
  EXPECT_TRUE(m.logHasAt("[ERROR]", "C:\\Program Files\\Skerry\\FwSwitchBin\\FirmwareData\\scatter_demo.xml"));
  EXPECT_FALSE(m.logHas("Copy Scatter_demo.xml success."));
}

TEST(RewriteScatterText, MatchesTheFileRewrite) {
  std::string out;
  // On a string, the same marking applies: OEM_OTA turns on SYS7 and leaves SYS6 off. An empty
  // input returns false.
  ASSERT_TRUE(rewriteScatterText(standardScatterTemplate().xml(), ";OEM_OTA;", true, out));
  const Flags flags = flagsOf(out);
  EXPECT_EQ(flags.isDownload.at("SYS7"), "true");
  EXPECT_EQ(flags.isDownload.at("SYS6"), "false");
  EXPECT_FALSE(rewriteScatterText("", ";OEM_OTA;", true, out));
}

}  // namespace
