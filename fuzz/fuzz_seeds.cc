// Writes a seed corpus for every fuzz target: a few inputs each that pass the target's input
// checks and reach its deeper code (a list that inflates and splits, a picture that decodes, an
// archive whose table reads), made by the project's own writers so that they follow the formats.
// Usage: fuzz_seeds DIR, then run e.g. `list_file_fuzz DIR/list_file_fuzz`.
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pck/test_archive_builder.h"
#include "update/delta_patch.h"
#include "update/list_file.h"
#include "update/md5.h"
#include "update/patch_index.h"
#include "update/png_test_writer.h"
#include "update/protect_key.h"

namespace {

namespace fs = std::filesystem;

void Put(const fs::path& dir, const std::string& name, const std::string& bytes) {
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + (dir / name).string());
}

void ListSeeds(const fs::path& dir) {
  // Escaped names, Cyrillic in UTF-8, a removal line, and a list large enough to span buffers.
  Put(dir, "small",
      update::EncodeListFile({"models\\a.dds=0123456789ABCDEF0123456789ABCDEF",
                              "interfaces\\b*c.txt=FEDCBA9876543210FEDCBA9876543210",
                              "карта\\мир.txt=00000000000000000000000000000000", "removed.txt="},
                             std::nullopt));
  std::vector<std::string> many;
  for (int i = 0; i < 300; ++i)
    many.push_back("data\\file" + std::to_string(i) + ".bin=00112233445566778899AABBCCDDEEFF");
  Put(dir, "many", update::EncodeListFile(many, std::nullopt));
}

void PngSeeds(const fs::path& dir) {
  Put(dir, "rgba", png_test::WritePng(png_test::Counting(16, 8, PNG_COLOR_TYPE_RGBA)));
  Put(dir, "rgb", png_test::WritePng(png_test::Counting(5, 3, PNG_COLOR_TYPE_RGB)));
  Put(dir, "gray", png_test::WritePng(png_test::Counting(7, 7, PNG_COLOR_TYPE_GRAY)));
  png_test::PngImage interlaced = png_test::Counting(9, 9, PNG_COLOR_TYPE_GRAY_ALPHA);
  interlaced.interlaced = true;
  Put(dir, "interlaced", png_test::WritePng(interlaced));
}

// The archive target reads byte 0 as its key selector and the rest as the archive.
void ArchiveSeeds(const fs::path& dir) {
  pck_test::ArchiveBuilder plain;
  plain.AddFile("models\\a.txt", pck_test::Compressible(3000));
  plain.AddFile("models\\b.bin", pck_test::Incompressible(500));
  plain.AddFile("empty.txt", "");
  Put(dir, "v2_2", std::string(1, '\0') + plain.Build());

  pck_test::ArchiveBuilder wide(0x00020003);
  wide.AddFile("gfx\\c.txt", pck_test::Compressible(2000, 3));
  Put(dir, "v2_3", std::string(1, '\0') + wide.Build());

  pck_test::ArchiveBuilder keyed;
  keyed.AddFile("configs\\d.ini", pck_test::Compressible(1500, 5));
  keyed.key =
      pck_test::BuildKey{2, pck_test::ArchiveBuilder::kKey1, pck_test::ArchiveBuilder::kKey2,
                         pck_test::ArchiveBuilder::kKey1, 280};
  Put(dir, "level2", std::string(1, static_cast<char>(0x80 | 2)) + keyed.Build());
}

// The inflation target: byte 0 the mode, bytes 1-4 a parameter, then the payload.
void InflateSeeds(const fs::path& dir) {
  const std::string header_compress = std::string("\x01", 1) + std::string(4, '\0');
  Put(dir, "compressed", header_compress + pck_test::Compressible(4000));
  Put(dir, "damaged", std::string("\x03\x10\x00\x00\x00", 5) + pck_test::Compressible(4000, 9));
  Put(dir, "raw", std::string("\x00\x00\x10\x00\x00", 5) + pck_test::Incompressible(256));
}

void KeySeeds(const fs::path& dir) {
  // Byte 0 picks the password length (1 + byte % 8 bytes, the first being byte 0 itself).
  for (uint8_t level : {1, 2, 4, 6}) {
    pck::ProtectKeyRec r;
    r.Level = level;
    r.Key1 = 0x12345678u * level;
    r.Key2 = 0x9ABCDEF0u ^ level;
    r.OffsetKey = 0x0F0F0F0Fu + level;
    r.TailSize = level >= 4 ? 300 : 280;
    const std::string password = "\x03pwd";
    Put(dir, "level" + std::to_string(level),
        password + update::EncodeProtectKey(r, password.substr(1)));
  }
}

void TextSeeds(const fs::path& settings, const fs::path& text) {
  Put(settings, "launcher_ini",
      "[Options]\r\nVersion=12\r\nCurrentServer=1\r\nPL=2\r\n[UpdateServers]\r\nServerCount=2\r\n"
      "UpdateServerHost_1=http://a.example/\r\nUpdateServerName_1=Основной\r\n");
  Put(settings, "utf16", std::string("\xFF\xFE[\0O\0]\0\r\0\n\0", 12));
  Put(text, "version_ini", "Version=3\r\nLauncherVer=2\r\nServer1=http://a.example/ Основной\r\n");
  Put(text, "bom_lf", "\xEF\xBB\xBFhttps://b.example/\nsecond line");
}

// Inputs of delta_patch_fuzz: byte 0 the form (1: a real patch, undamaged), bytes 1-4 where the
// base ends, then base and target.
void PatchSeeds(const fs::path& dir) {
  const std::string base = pck_test::Compressible(3000, 5);
  std::string target = base;
  target.replace(1000, 40, std::string(40, '#'));
  const std::string split = {'\xB8', '\x0B', '\0', '\0'};  // 3000
  Put(dir, "sound", std::string(1, '\x01') + split + base + target);
  Put(dir, "flipped", std::string(1, '\x23') + split + base + target);
  Put(dir, "raw", std::string(1, '\x00') + split + base + *update::MakePatch(base, target));
}

void PatchIndexSeeds(const fs::path& dir) {
  update::PatchIndex index;
  const std::string a = update::Md5Hex("a"), b = update::Md5Hex("b"), c = update::Md5Hex("c");
  index[{a, b}] = {"patches/2/" + a + "-" + b, 120, 4000};
  index[{c, b}] = {"patches/2/" + c + "-" + b, 1, 0};
  Put(dir, "two", update::FormatPatchIndex(index));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
    return 2;
  }
  try {
    const fs::path root = argv[1];
    ListSeeds(root / "list_file_fuzz");
    PngSeeds(root / "png_dds_fuzz");
    ArchiveSeeds(root / "pck_table_fuzz");
    InflateSeeds(root / "entry_inflate_fuzz");
    KeySeeds(root / "protect_key_fuzz");
    TextSeeds(root / "settings_fuzz", root / "download_text_fuzz");
    PatchSeeds(root / "delta_patch_fuzz");
    PatchIndexSeeds(root / "patch_index_fuzz");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
