// The ".qwim" file: its bytes against a hand-built file, the flag mapping,
// header and record refusals, descriptions, what the range selects, the
// writer's refusals and the size estimate.
#include "qwim_test.h"
#include "qw_test_env.h"

#include <functional>

using namespace QwQwimTest;

namespace
{
	typedef QwimFixture	QwimFile;
	typedef std::vector<std::string>	Texts;

	// Two BGRA8 mips and one lookup, saved; the lookup is built from two texels.
	struct SSmallFile
	{
		PImage				m_Image;
		CImageDensityData	m_Lookup;

		SSmallFile()
		{
			// The mips are 2 x 1 and 1 x 1 texels of 4 bytes, hence the 8 and 4 bytes of pixels in
			// the hand-built file.
			m_Image = MakeImage(CImage::Format_BGRA8, CUint3(2, 1, 1), 2);
			m_Image->m_Flags = CImage::Flag_PropertiesComputed | CImage::Flag_ConstantColor;
			const u8	lum[2] = { 64, 192 };
			const CImageSurface	surface(CUint3(2, 1, 1), CRefCountedMemoryBuffer::Alloc(2, 16, lum, 2), CImage::Format_Lum8);
			// EXPECT and not ASSERT, which cannot be used in a constructor.
			EXPECT_TRUE(m_Lookup.Build(surface, SImageDensitySettings()));
			m_Lookup.m_Name = CStringId("hand");
		}
	};

	// Spells out a one-dimensional table independently of QWIM::WriteTable: a head of 8 bytes with
	// the total, the uniform flag and three zeros, then the entries as floats. The packing bits
	// are left at zero, so it suits full floats only.
	void	Put1D(SByteWriter &w, const CProbabilityFunction1D &t)
	{
		w.F32(t.Total()).U8(ProbabilityFunction1D::IsUniform(t) ? 1 : 0).Zeros(3);
		w.Raw(t.Data(), t.Count() * 4);
	}

	// The same head as Put1D, but each entry is a probability followed by its alias, 8 bytes
	// together.
	void	PutO1(SByteWriter &w, const CProbabilityFunction1D_O1 &t)
	{
		w.F32(t.Total()).U8(t.Uniform() ? 1 : 0).Zeros(3);
		for (u32 i = 0; i < t.Count(); ++i)
			w.F32(t.Entries()[i].m_Probability).U32(t.Entries()[i].m_Alias);
	}

	// The range keeps a pointer to the view, and the view in turn refers to the lookups, so the
	// caller must hold both in named variables until the save is over.
	SImageSaveRange	RangeWithLookups(const TMemoryView<const CImageDensityData> &view)
	{
		SImageSaveRange	range;
		range.m_Densities = &view;
		return range;
	}
}

TEST_F(QwimFile, BytesMatchAHandBuiltFile)
{
	SSmallFile	small;
	const TMemoryView<const CImageDensityData>	view(&small.m_Lookup, 1);
	const Bytes	saved = SavedBytes(*small.m_Image, RangeWithLookups(view));

	const CProbabilityFunction2D		&pdf = small.m_Lookup.m_PDF;
	const CProbabilityFunction2D_O1		&o1 = small.m_Lookup.m_PDF_O1;
	// Built ahead of the file because the lookup's record needs its size.
	SByteWriter	payload;
	payload.U16(2).U16(1).F32(pdf.Total()).U8(pdf.Uniform() ? 1 : 0).Zeros(3);
	Put1D(payload, pdf.Marginal());
	Put1D(payload, pdf.Rows()[0]);		// one row: the repeated last row stays in memory
	payload.U16(2).U16(1).F32(o1.Total()).U8(o1.Uniform() ? 1 : 0).Zeros(3);
	PutO1(payload, o1.Marginal());
	PutO1(payload, o1.Rows()[0]);

	SByteWriter	file;
	// The header takes 24 bytes: tag and version, flags, format, number of surfaces, number of
	// lookups and a zero. The flags word 0x300 stands for the two image flags set in SSmallFile.
	file.U8('Q').U8('W').U8('I').U8(1).U32(0x300).U32(CImage::Format_BGRA8).U32(2).U32(1).U32(0);
	// Pixels begin after the header, two surface records of 16 bytes and one lookup record of 32:
	// 24 + 32 + 32 = 88. The second map then starts at 96 and the lookup's payload at 100.
	const u32	pixels = 24 + 2 * 16 + 32;
	file.U32(pixels).U32(8).U16(2).U16(1).U16(1).U8(0).U8(0);
	file.U32(pixels + 8).U32(4).U16(1).U16(1).U16(1).U8(0).U8(0);
	// The name fills a fixed field of 16 bytes, padded with zeros.
	file.U32(pixels + 12).U32(u32(payload.m_Bytes.size())).U16(0).U16(2).U16(1).U8(0).U8(1).Raw("hand", 4).Zeros(12);
	file.Raw(small.m_Image->m_Frames[0].m_Maps[0].m_RawData->Data(), 8).Raw(small.m_Image->m_Frames[0].m_Maps[1].m_RawData->Data(), 4);
	file.Raw(payload.m_Bytes.data(), payload.m_Bytes.size());
	// The whole vector is compared, so padding, order and offsets are pinned as well as the
	// values.
	EXPECT_EQ(saved, file.m_Bytes);

	// And it loads back as it was.
	Texts	texts;
	// Loads the hand-built bytes and not the saved ones, so the loader is checked against the
	// layout even if the comparison above fails.
	const PImage	loaded = LoadBytes(file.m_Bytes, &texts);
	ASSERT_NE(loaded, nullptr) << ::testing::PrintToString(texts);
	EXPECT_EQ(loaded->m_Flags, small.m_Image->m_Flags);
	ASSERT_EQ(loaded->m_Frames[0].m_Maps.Count(), 2u);
	EXPECT_EQ(loaded->m_Frames[0].m_Maps[1].m_Size, CUint3(1, 1, 1));
	ASSERT_NE(loaded->m_DensityRecords, nullptr);
	ASSERT_EQ(loaded->m_DensityRecords->m_Records.Count(), 1u);
	EXPECT_EQ(loaded->m_DensityRecords->m_Records[0].m_Name, CStringId("hand"));
	EXPECT_EQ(loaded->m_DensityRecords->m_Records[0].m_Size, CUint2(2, 1));
}

TEST_F(QwimFile, SavesAreAnnouncedInTheCodecsLogClass)
{
	// The log class exists only between start-up and shutdown, so the codec has to be started for
	// its line to be logged under that class.
	ASSERT_NE(StartupPlugin_image_codec_qwim(), nullptr);
	EXPECT_TRUE(SavesLoggingItsLine(*MakeImage(CImage::Format_Lum8, CUint3(2, 2, 1)), "logged.qwim", "ImageCodec|QWIM", "QWIM"));
	ShutdownPlugin_image_codec_qwim();
}

TEST_F(QwimFile, FlagsMapBothWays)
{
	// The flags set on the image, the word expected in the file, and the flags expected after
	// loading.
	struct SCase { u32 m_Image; u32 m_File; u32 m_Back; };
	const SCase	cases[] =
	{
		{ 0x10, 0x001, 0x10 }, { 0x20, 0x002, 0x20 }, { 0x40, 0x100, 0x40 }, { 0xC0, 0x300, 0xC0 },
		{ 0x80, 0x000, 0x00 },		// constant colour means nothing without computed properties
	};
	for (const SCase &c : cases)
	{
		// The case with flag 0x10, the cube map, gets six layers, so that the file holds one
		// surface per face.
		const PImage	image = MakeImage(CImage::Format_Lum8, CUint3(2, 2, 1), 1, c.m_Image & 0x10 ? 6 : 1);
		// Replaces whatever flags MakeImage has set, so the word in the file comes from this case
		// alone.
		image->m_Flags = c.m_Image;
		Bytes	bytes = SavedBytes(*image);
		EXPECT_EQ(Load32(bytes, 4), c.m_File) << std::hex << c.m_Image;
		const PImage	loaded = LoadBytes(bytes);
		ASSERT_NE(loaded, nullptr);
		EXPECT_EQ(loaded->m_Flags, c.m_Back) << std::hex << c.m_Image;
	}
	// Bit 9 alone gives nothing; unknown bits are ignored.
	const PImage	image = MakeImage(CImage::Format_Lum8, CUint3(2, 2, 1));
	Bytes	bytes = SavedBytes(*image);
	// 0xFFFFFCFC is every bit but 0, 1, 8 and 9, the four that the cases above show to have a
	// meaning.
	for (const u32 bits : { 0x200u, 0xFFFFFCFCu })
	{
		Store32(bytes, 4, bits);
		const PImage	loaded = LoadBytes(bytes);
		ASSERT_NE(loaded, nullptr);
		EXPECT_EQ(loaded->m_Flags, 0u) << std::hex << bits;
	}
}

TEST_F(QwimFile, HeadersAndRecordsAreCheckedBeforeAnythingIsRead)
{
	const PImage	image = MakeImage(CImage::Format_BGRA8, CUint3(4, 4, 1), 2);
	CImageDensityData	lookup;
	BuildLookup(lookup, "L", 4, 4, 0, 0, 0, 3);
	const TMemoryView<const CImageDensityData>	view(&lookup, 1);
	// The edits below rely on this layout: surface records at 24 and 40, the lookup's record at
	// 56, pixels at 88 (64 bytes) and 152 (16 bytes), payload at 168. Within a record the offset
	// comes first, then the size, then the extents. A change of the image or of the number of
	// records moves these positions.
	const Bytes	valid = SavedBytes(*image, RangeWithLookups(view));
	const std::string	path = m_Dir / "in.bin";
	auto	quoted = [&](const char *text) { return std::string(text) + " \"" + path + "\""; };
	struct SCase
	{
		const char	*m_Name;
		std::function<void (Bytes &)>	m_Edit;
		bool		m_Loads;
		Texts		m_Texts;
	};
	// Counts near 2^32 are printed as signed numbers, so 0xFFFFFFF0 reads as -16. In the extent
	// case the three sizes become 65535, and 65535^3 * 4 = 1125848368021500 shows that the product
	// is formed in 64 bits. In the shared-bytes case either block lies within the file; it is
	// their sum, 64 + 64 plus the payload, that exceeds it.
	const SCase	cases[] =
	{
		{ "valid", [](Bytes &) {}, true, {} },
		{ "tag", [](Bytes &b) { b[1] = 'X'; b[2] = 'X'; }, false, { "QWIM loader: Not a QWIM file, tag='QXX', expecting tag='QWI': Cannot load" } },
		{ "version 2", [](Bytes &b) { b[3] = 2; }, false, { "QWIM loader: QWIM file is from a more recent version of Flarewisp: Cannot load (header v2)" } },
		{ "version 0", [](Bytes &b) { b[3] = 0; }, true, {} },
		{ "format 0", [](Bytes &b) { Store32(b, 8, 0); }, false, { quoted("QWIM loader: Unknown image format 0:") } },
		{ "format 34", [](Bytes &b) { Store32(b, 8, 34); }, false, { quoted("QWIM loader: Unknown image format 34:") } },
		{ "header cut", [](Bytes &b) { b.resize(23); }, false, { quoted("QWIM loader: Failed reading file header:") } },
		{ "S near 2^32", [](Bytes &b) { Store32(b, 12, 0xFFFFFFF0u); }, false, { quoted("QWIM loader: Failed reading -16 surface headers:") } },
		{ "L near 2^32", [](Bytes &b) { Store32(b, 16, 0xFFFFFFFFu); }, false, { quoted("QWIM loader: Failed reading -1 lookup headers:") } },
		{ "offset past the end", [](Bytes &b) { Store32(b, 24, 0x10000); }, false, { "QWIM loader: Corrupt file: invalid file offset: 00010000" } },
		{ "record too small", [](Bytes &b) { Store32(b, 28, 63); }, false, { quoted("QWIM loader: Corrupt file: surface 0 holds 63 bytes where 64 are needed:") } },
		{ "extent over 32 bits", [](Bytes &b) { Store32(b, 32, 0xFFFFFFFFu); b[36] = 0xFF; b[37] = 0xFF; }, false,
		  { quoted("QWIM loader: Corrupt file: surface 0 holds 64 bytes where 1125848368021500 are needed:") } },
		{ "record over the file", [](Bytes &b) { Store32(b, 28, 0xFFFFFFFFu); }, false, { quoted("QWIM loader: Corrupt file: data blocks exceed the file size:") } },
		{ "blocks share their bytes", [](Bytes &b) { Store32(b, 40, Load32(b, 24)); Store32(b, 44, Load32(b, 28)); }, false,
		  { quoted("QWIM loader: Corrupt file: data blocks exceed the file size:") } },
		{ "payload past the end", [](Bytes &b) { Store32(b, 56, 0xFFFFFF00u); }, false, { "QWIM loader: Corrupt file: invalid file offset: FFFFFF00" } },
		{ "payload unreadable", [](Bytes &b) { b[168] = 0; b[169] = 0; }, false, { quoted("QWIM loader: Failed reading lookup 0:") } },
		{ "payload cut", [](Bytes &b) { b.resize(b.size() - 1); }, false, { quoted("QWIM loader: Corrupt file: data blocks exceed the file size:") } },
	};
	for (const SCase &c : cases)
	{
		Bytes	bytes = valid;
		c.m_Edit(bytes);
		Texts	texts;
		const PImage	loaded = LoadBytes(bytes, &texts);
		EXPECT_EQ(loaded != nullptr, c.m_Loads) << c.m_Name;
		// Compares the whole list, so a refusal must give exactly one message and a good file
		// none.
		EXPECT_EQ(texts, c.m_Texts) << c.m_Name;
	}
	Texts	texts;
	EXPECT_EQ(Load(Path("missing.qwim"), &texts), nullptr);
	EXPECT_EQ(texts, Texts{ "QWIM loader: Failed opening file for reading: \"" + m_Dir / "missing.qwim" + "\"" });
}

TEST_F(QwimFile, OddButValidContents)
{
	// No surface at all: one texel of zeros in the file's format.
	SByteWriter	empty;
	// A header alone, with both counts at 0.
	empty.U8('Q').U8('W').U8('I').U8(1).U32(0).U32(CImage::Format_BC1).U32(0).U32(0).U32(0);
	PImage	loaded = LoadBytes(empty.m_Bytes);
	ASSERT_NE(loaded, nullptr);
	ASSERT_EQ(loaded->m_Frames[0].m_Maps.Count(), 1u);
	EXPECT_EQ(loaded->m_Frames[0].m_Maps[0].m_Size, CUint3(1, 1, 1));
	// Eight bytes because BC1 stores a block of 4 x 4 texels in 8, and a single texel still needs
	// a whole block.
	EXPECT_EQ(MapBytes(loaded->m_Frames[0].m_Maps[0]), Bytes(8, 0));
	// Without lookups there is no record list at all, so callers test for null and not for an
	// empty list.
	EXPECT_EQ(loaded->m_DensityRecords, nullptr);

	// A record of a later version: a warning, an empty map, the others load.
	const PImage	image = MakeImage(CImage::Format_BGRA8, CUint3(4, 4, 1), 3);
	Bytes	bytes = SavedBytes(*image);
	// Byte 14 of the second surface record, which starts at 24 + 16.
	bytes[24 + 16 + 14] = 1;
	Texts	texts;
	loaded = LoadBytes(bytes, &texts);
	ASSERT_NE(loaded, nullptr);
	EXPECT_EQ(texts, Texts{ "QWIM loader: QWIM surface header is from a more recent version of Flarewisp: Cannot load (header v1)" });
	EXPECT_EQ(loaded->m_Frames[0].m_Maps[1].m_RawData, nullptr);
	// The unread map keeps its place in the chain, so the mip after it is still found at index 2.
	EXPECT_EQ(loaded->m_Frames[0].m_Maps[1].m_Size, CUint3(0, 0, 0));
	EXPECT_EQ(MapBytes(loaded->m_Frames[0].m_Maps[2]), MapBytes(image->m_Frames[0].m_Maps[2]));

	// Lookups of unknown types are dropped with a warning; a 20-character name keeps 15.
	CImageDensityData	lookups[2];
	BuildLookup(lookups[0], "01234567890123456789", 4, 4, 0, 0, 0, 5);
	BuildLookup(lookups[1], "second", 4, 4, 1, 0, 0, 6);
	const TMemoryView<const CImageDensityData>	view(lookups, 2);
	bytes = SavedBytes(*image, RangeWithLookups(view));
	// The second lookup's record: header, three surface records and one lookup record give 24 + 48
	// + 32 = 104. Bytes 14 and 15 of it hold the types of the two kinds of table, and spoiling
	// either drops this lookup and leaves the first.
	const size_t	lookup1 = 24 + 3 * 16 + 32;
	for (const auto &edit : { std::make_pair(size_t(14), 1), std::make_pair(size_t(15), 2) })
	{
		Bytes	edited = bytes;
		edited[lookup1 + edit.first] = u8(edit.second);
		loaded = LoadBytes(edited, &texts);
		ASSERT_NE(loaded, nullptr);
		EXPECT_EQ(texts, Texts{ edit.first == 14 ? "QWIM loader: Unknown PDF lookup type 1" : "QWIM loader: Unknown PDF_O1 lookup type 2" });
		ASSERT_NE(loaded->m_DensityRecords, nullptr);
		ASSERT_EQ(loaded->m_DensityRecords->m_Records.Count(), 1u);
		// The name's field has 16 bytes and one goes to the terminator, so 15 characters survive.
		EXPECT_EQ(loaded->m_DensityRecords->m_Records[0].m_Name, CStringId("012345678901234"));
	}
}

TEST_F(QwimFile, CubeMapsAreWrittenFaceByFaceAndDescribed)
{
	const PImage	cube = MakeImage(CImage::Format_BGRA8, CUint3(4, 4, 1), 3, 6);
	const Bytes		bytes = SavedBytes(*cube, SImageSaveRange(), "cube.qwim");
	// Six faces of three mips each.
	EXPECT_EQ(Load32(bytes, 12), 18u);
	// The data starts at 24 + 288 = 312, and the blocks follow without gaps: 64, 16 and 4 bytes
	// for a face, 84 in total.
	u32	offset = 24 + 18 * 16;
	for (u32 i = 0; i < 18; ++i)
	{
		const u32	side = 4u >> (i % 3);
		EXPECT_EQ(Load32(bytes, 24 + i * 16), offset) << i;
		EXPECT_EQ(bytes[24 + i * 16 + 8], side) << i;
		// Face f, mip m is map f * 3 + m of the image.
		EXPECT_TRUE(memcmp(bytes.data() + offset, cube->m_Frames[0].m_Maps[i].m_RawData->Data(), side * side * 4) == 0) << i;
		offset += side * side * 4;
	}
	SImageInfos		infos;
	// A value left from earlier use. The call must overwrite it, since this file has no lookups.
	infos.m_DensityCount = 99;
	CMessageStream	messages;
	ASSERT_TRUE(m_Codec.FileLoadInfos(File::DefaultFileSystem(), Path("cube.qwim"), true, infos, messages));
	EXPECT_EQ(infos.m_Size, CUint3(4, 4, 1));
	EXPECT_EQ(infos.m_Format, u32(CImage::Format_BGRA8));
	EXPECT_EQ(infos.m_Flags, u32(CImage::Flag_CubeMap));
	EXPECT_EQ(infos.m_MipCount, 3u);
	EXPECT_EQ(infos.m_DensityCount, 0u);

	// One face alone, its last two mips.
	SImageSaveRange	range;
	// Layer 2 from mip 1 on selects map 2 * 3 + 1 = 7 and the one after it. The first has 2 x 2
	// texels, hence the 16 bytes compared below, after the header and two records.
	range.m_Layer = 2;
	range.m_MipFirst = 1;
	const Bytes		face = SavedBytes(*cube, range, "face.qwim");
	EXPECT_EQ(Load32(face, 12), 2u);
	EXPECT_TRUE(memcmp(face.data() + 24 + 32, cube->m_Frames[0].m_Maps[7].m_RawData->Data(), 16) == 0);

	// A description of a file without surfaces, and of a file that is not one.
	SByteWriter	empty;
	// The header claims four lookups that are not there. A description takes the number from the
	// header and does not look for the records.
	empty.U8('Q').U8('W').U8('I').U8(1).U32(0).U32(CImage::Format_Lum8).U32(0).U32(4).U32(0);
	WriteBytes(m_Dir / "empty.qwim", empty.m_Bytes);
	ASSERT_TRUE(m_Codec.FileLoadInfos(File::DefaultFileSystem(), Path("empty.qwim"), true, infos, messages));
	EXPECT_EQ(infos.m_Size, CUint3(0, 0, 1));
	EXPECT_EQ(infos.m_MipCount, 0u);
	EXPECT_EQ(infos.m_DensityCount, 4u);
	empty.m_Bytes[12] = 1;		// S = 1 without its record
	// With the tag broken too, the first call stops at the tag. Restoring it afterwards lets the
	// second call reach the missing surface record.
	empty.m_Bytes[1] = 'X';
	WriteBytes(m_Dir / "bad.qwim", empty.m_Bytes);
	EXPECT_FALSE(m_Codec.FileLoadInfos(File::DefaultFileSystem(), Path("bad.qwim"), true, infos, messages));
	empty.m_Bytes[1] = 'W';
	WriteBytes(m_Dir / "bad.qwim", empty.m_Bytes);
	EXPECT_FALSE(m_Codec.FileLoadInfos(File::DefaultFileSystem(), Path("bad.qwim"), true, infos, messages));
	const std::string	bad = m_Dir / "bad.qwim";
	// The stream was shared by the calls above, so exactly two texts also shows that the
	// successful descriptions added none.
	EXPECT_EQ(MessageTexts(messages), (Texts{ "QWIM loader: Not a QWIM file, tag='QXI', expecting tag='QWI': Cannot load",
											  "QWIM loader: Failed reading main surface header: \"" + bad + "\"" }));
}

TEST_F(QwimFile, TheRangeFlagsSelectSurfacesAndLookups)
{
	const PImage	image = MakeImage(CImage::Format_Lum8, CUint3(4, 4, 1), 2);
	// The image brings a lookup of its own, which is what gets written when the range names none;
	// a view in the range replaces it and is not added to it.
	image->m_DensityRecords = Mem::New<CDensityRecords>();
	ASSERT_TRUE(image->m_DensityRecords->m_Records.Resize(1));
	BuildLookup(image->m_DensityRecords->m_Records[0], "own", 4, 4, 0, 0, 0, 7);
	CImageDensityData	other[2];
	BuildLookup(other[0], "a", 4, 4, 0, 0, 0, 8);
	BuildLookup(other[1], "b", 4, 4, 0, 0, 0, 9);
	const TMemoryView<const CImageDensityData>	view(other, 2);
	struct SCase { u32 m_Flags; bool m_View; u32 m_Surfaces; u32 m_Lookups; };
	// Bit 0 switches the selection on, bit 1 asks for surfaces and bit 2 for lookups. So 1 selects
	// nothing, 3 surfaces, 5 lookups and 7 both, while 6 lacks bit 0 and acts like 0, which writes
	// everything.
	const SCase	cases[] =
	{
		{ 0, false, 2, 1 }, { 0, true, 2, 2 }, { 1, false, 0, 0 }, { 3, false, 2, 0 }, { 5, true, 0, 2 }, { 7, false, 2, 1 }, { 6, false, 2, 1 },
	};
	for (const SCase &c : cases)
	{
		SImageSaveRange	range;
		range.m_Flags = c.m_Flags;
		range.m_Densities = c.m_View ? &view : nullptr;
		const Bytes	bytes = SavedBytes(*image, range);
		EXPECT_EQ(Load32(bytes, 12), c.m_Surfaces) << c.m_Flags;
		EXPECT_EQ(Load32(bytes, 16), c.m_Lookups) << c.m_Flags;
		if (c.m_Flags == 1)
		{
			EXPECT_EQ(bytes.size(), 24u) << "nothing selected: the header alone";
		}
		// The estimate counts the range's own lookups only.
		range.m_Format = CImage::Format_Lum8;
		// Skipped where the image's own lookup was written, because the file is then larger than
		// the estimate.
		if (c.m_View || c.m_Lookups == 0)
		{
			EXPECT_EQ(m_Codec.EstimateSaveSize(range, *image), bytes.size()) << c.m_Flags;
		}
	}
	SImageSaveRange	range;
	// A save accepts format 0 and keeps the image's format; the estimate has no such default.
	EXPECT_EQ(m_Codec.EstimateSaveSize(range, *image), 0u) << "format 0 is not known to the estimate";
	range.m_Format = CImage::Format_Count;
	EXPECT_EQ(m_Codec.EstimateSaveSize(range, *image), 0u);
	// A converted save: the file holds the range's format.
	range.m_Format = CImage::Format_Fp32Lum;
	// Surfaces only, which leaves the image's own lookup out and makes the estimate comparable
	// with the file.
	range.m_Flags = 3;
	const Bytes	wide = SavedBytes(*image, range);
	EXPECT_EQ(Load32(wide, 8), u32(CImage::Format_Fp32Lum));
	EXPECT_EQ(m_Codec.EstimateSaveSize(range, *image), wide.size());
	const PImage	loaded = LoadBytes(wide);
	ASSERT_NE(loaded, nullptr);
	// The expected pixels come from the imaging library's own conversion of the second mip, which
	// shows that the writer converts the smaller mips too.
	CImageSurface	expected(image->m_Frames[0].m_Maps[1], CImage::Format_Lum8);
	ASSERT_TRUE(expected.Convert(CImage::Format_Fp32Lum));
	EXPECT_EQ(MapBytes(loaded->m_Frames[0].m_Maps[1]), MapBytes(CImageMap(expected.m_Size, expected.m_RawData)));
}

TEST_F(QwimFile, TheWriterRefusesWhatItCannotStore)
{
	const PImage	image = MakeImage(CImage::Format_Fp32RGBA, CUint3(4, 4, 1), 2);
	const CString	path = Path("refused.qwim");
	const std::string	quotedPath = "\"" + m_Dir / "refused.qwim" + "\"";
	CImageDensityData	empty, uneven, huge;
	BuildLookup(uneven, "u", 8, 8, 0, 0, 2, 10);
	// Two sub-rectangles were built for each kind of table; cutting one list to a single entry
	// makes the counts disagree, as the text "(2 | 1)" reports.
	ASSERT_TRUE(uneven.m_SubPDFs_O1.Resize(1));
	BuildLookup(huge, "h", 4, 4, 0, 0, 0, 11);
	// Only the stated size is changed. A record keeps it in 16 bits, so 65535 is the largest that
	// fits.
	huge.m_Size = CUint2(70000, 4);
	struct SCase
	{
		const char	*m_Name;
		// A function and not an image, so that a case can damage a fresh image of its own without
		// touching the shared one.
		std::function<PImage ()>	m_Image;
		std::function<void (SImageSaveRange &)>	m_Range;
		std::string	m_Text;
	};
	// Named here because the ranges in the cases point to these views while the loop runs.
	const TMemoryView<const CImageDensityData>	emptyView(&empty, 1), unevenView(&uneven, 1), hugeView(&huge, 1);
	// Two mips have indices 0 and 1, so a first mip of 2 is out of range. The short-pixels case
	// states 3 x 2 over a buffer made for 2 x 2, so 6 bytes are needed where 4 exist.
	const SCase	cases[] =
	{
		{ "no frame", [] { return PImage(Mem::New<CImage>()); }, [](SImageSaveRange &) {}, "QWIM writer: Invalid input image" },
		{ "mip past the chain", [&] { return image; }, [](SImageSaveRange &r) { r.m_MipFirst = 2; }, "QWIM writer: Invalid mipmap range" },
		{ "invalid format", [&] { PImage i = MakeImage(CImage::Format_Lum8, CUint3(2, 2, 1)); i->m_Format = 0; return i; }, [](SImageSaveRange &) {},
		  "QWIM writer: Cannot save QWIM file with image format Invalid" },
		{ "no converter", [&] { return image; }, [](SImageSaveRange &r) { r.m_Format = CImage::Format_ETC1; }, "QWIM writer: Cannot convert from format Fp32RGBA to ETC1" },
		{ "map without pixels", [&] { PImage i = MakeImage(CImage::Format_Lum8, CUint3(2, 2, 1), 2); i->m_Frames[0].m_Maps[1].m_RawData = nullptr; return i; },
		  [](SImageSaveRange &) {}, "QWIM writer: Internal error processing surface 1" },
		{ "short pixels", [&] { PImage i = MakeImage(CImage::Format_Lum8, CUint3(2, 2, 1)); i->m_Frames[0].m_Maps[0].m_Size = CUint3(3, 2, 1); return i; },
		  [](SImageSaveRange &) {}, "QWIM writer: Internal error processing surface 0" },
		{ "wide", [] { return MakeImage(CImage::Format_Lum8, CUint3(70000, 1, 1)); }, [](SImageSaveRange &) {},
		  "QWIM writer: Surface size truncation: Image is too big (70000 x 1 x 1): " + quotedPath },
		{ "empty lookup", [&] { return image; }, [&](SImageSaveRange &r) { r.m_Densities = &emptyView; },
		  "QWIM writer: Bad data: Received incomplete density lookup data: " + quotedPath },
		{ "uneven sub-rectangles", [&] { return image; }, [&](SImageSaveRange &r) { r.m_Densities = &unevenView; },
		  "QWIM writer: Bad data: Inconsistent sub-rect counts (2 | 1): " + quotedPath },
		{ "huge lookup", [&] { return image; }, [&](SImageSaveRange &r) { r.m_Densities = &hugeView; },
		  "QWIM writer: Lookup size truncation: Image is too big (70000 x 4): " + quotedPath },
	};
	for (const SCase &c : cases)
	{
		SImageSaveRange	range;
		c.m_Range(range);
		Texts	texts;
		EXPECT_FALSE(Save(*c.m_Image(), path, range, &texts)) << c.m_Name;
		EXPECT_EQ(texts, Texts{ c.m_Text }) << c.m_Name;
	}
	// An invalid range answers false without a message; so does an empty path.
	SImageSaveRange	range;
	range.m_Format = CImage::Format_Count;
	Texts	texts;
	EXPECT_FALSE(Save(*image, path, range, &texts));
	EXPECT_FALSE(Save(*image, CString(), SImageSaveRange(), &texts));
	EXPECT_TRUE(texts.empty());
	// The path's folders do not exist, so the image is accepted and it is the opening of the file
	// that fails.
	EXPECT_FALSE(Save(*image, Path("no/such/folder/x.qwim"), SImageSaveRange(), &texts));
	EXPECT_EQ(texts, Texts{ "QWIM writer: Cannot open file for writing: \"" + m_Dir / "no/such/folder/x.qwim" + "\"" });
}

TEST_F(QwimFile, ShortWritesAndOversizedFilesFail)
{
	const PImage	image = MakeImage(CImage::Format_Lum8, CUint3(4, 4, 1), 2);
	CImageDensityData	lookup;
	BuildLookup(lookup, "L", 4, 4, 0, 0, 0, 12);
	const TMemoryView<const CImageDensityData>	view(&lookup, 1);
	SImageSaveRange	range;
	range.m_Densities = &view;
	QWIM::SSavePlan	plan;
	CMessageStream	messages;
	// Preparing and writing are separate steps, so one plan can be written repeatedly to streams
	// of different room.
	ASSERT_TRUE(QWIM::PrepareSave(*image, range, messages, plan));
	// Header, two surface records and one lookup record: 88 bytes before the first pixel.
	const u32	tables = 24 + 2 * 16 + 32;
	const CString	path("mem");
	struct SCase { u32 m_Room; const char *m_Text; };
	// The room ends, in turn, inside the header, half-way through the first surface record, one
	// byte before the end of the lookup's record, inside the second map (16 bytes of the first and
	// 3 of 4) and 10 bytes into the payload.
	const SCase	cases[] =
	{
		{ 10, "QWIM writer: Failed writing file header: \"mem\"" },
		{ 24 + 8, "QWIM writer: Failed writing surface header: \"mem\"" },
		{ tables - 1, "QWIM writer: Failed writing surface header: \"mem\"" },
		{ tables + 16 + 3, "QWIM writer: Failed writing surface: \"mem\"" },
		{ tables + 20 + 10, "QWIM writer: Failed writing to file \"mem\"" },
	};
	for (const SCase &c : cases)
	{
		Bytes	room(c.m_Room);
		CMemoryStream	stream(room.data(), c.m_Room);
		CMessageStream	m;
		EXPECT_FALSE(QWIM::Write(stream, plan, path, m)) << c.m_Room;
		EXPECT_EQ(MessageTexts(m), Texts{ c.m_Text }) << c.m_Room;
	}
	// Offsets past 32 bits: 300 maps of 16 MiB sharing one buffer.
	const PImage	big = MakeImage(CImage::Format_BGRA8, CUint3(4096, 1024, 1));
	// The maps share one pixel buffer, so close to 5 GiB of file is described with 16 MiB of
	// pixels in memory.
	for (u32 i = 1; i < 300; ++i)
		ASSERT_NE(big->m_Frames[0].m_Maps.PushBack(big->m_Frames[0].m_Maps[0]), kInvalidIndex);
	ASSERT_TRUE(QWIM::PrepareSave(*big, SImageSaveRange(), messages, plan));
	CDynamicMemoryStream	stream;
	CMessageStream	m;
	EXPECT_FALSE(QWIM::Write(stream, plan, path, m));
	EXPECT_EQ(MessageTexts(m), Texts{ "QWIM writer: Surface offset truncation: File too large: \"mem\"" });
	// The offsets are checked as the records are written. Map 255 still starts below 2^32; map 256
	// would start at 256 * 16 MiB = 4 GiB plus the tables, so 256 records are out when the write
	// stops, before a single pixel.
	EXPECT_EQ(stream.Tell(), 24u + 256 * 16) << "records up to the 4 GiB mark";
}

TEST_F(QwimFile, EveryTruncationFailsWithAMessageAndAllocatesWithinTheFile)
{
	const PImage	image = MakeImage(CImage::Format_BC1, CUint3(8, 8, 1), 2);
	CImageDensityData	lookups[2];
	BuildLookup(lookups[0], "lattice", 8, 8, 0, ProbabilityStorage_F16, 2, 40);
	BuildLookup(lookups[1], "trees", 8, 8, 1, ProbabilityStorage_F32, 2, 41);
	const TMemoryView<const CImageDensityData>	view(lookups, 2);
	SImageSaveRange	range;
	range.m_Densities = &view;
	const Bytes	valid = SavedBytes(*image, range);
	const CString	path("memory");
	u64			largest = 0;
	// Runs up to and including the full size, so the last round is the intact file and must load.
	for (size_t cut = 0; cut <= valid.size(); ++cut)
	{
		CConstMemoryStream	stream(valid.data(), u32(cut));
		CMessageStream		messages;
		PImage				loaded;
		{
			// The watch covers the load alone, and its result is read before it goes out of scope.
			// The message stream and the test's own buffers are made outside it.
			CScopedLargestAllocation	watch;
			loaded = QWIM::Load(stream, path, messages);
			largest = std::max(largest, CScopedLargestAllocation::Largest());
		}
		EXPECT_EQ(loaded != nullptr, cut == valid.size()) << cut;
		EXPECT_EQ(messages.HasErrors(), cut != valid.size()) << cut;
	}
	// A count or size taken from a cut file must not lead to a block sized by it. The 4096 bytes
	// leave room for small allocations that do not depend on the file.
	EXPECT_LE(largest, valid.size() + 4096) << "no block larger than the file";
}

TEST_F(QwimFile, EveryFormatVolumesAndMipChainsRoundTrip)
{
	// Starts at 1 because format 0 is the invalid one.
	for (u32 format = 1; format < CImage::Format_Count; ++format)
	{
		// The mips are 16 x 8, 8 x 4 and 4 x 2. The last is lower than a block of 4 x 4 texels, so
		// the block formats must round its height up. The seed changes with the format, so pixels
		// left from the previous file would not pass.
		const PImage	image = MakeImage(format, CUint3(16, 8, 1), 3, 1, format * 7);
		ASSERT_TRUE(Save(*image, Path("format.qwim"))) << CImage::GetFormatName(format);
		const PImage	loaded = Load(Path("format.qwim"));
		ASSERT_NE(loaded, nullptr) << CImage::GetFormatName(format);
		EXPECT_EQ(loaded->m_Format, format);
		ASSERT_EQ(loaded->m_Frames[0].m_Maps.Count(), 3u) << CImage::GetFormatName(format);
		for (u32 m = 0; m < 3; ++m)
		{
			const CImageMap	&a = image->m_Frames[0].m_Maps[m];
			const CImageMap	&b = loaded->m_Frames[0].m_Maps[m];
			EXPECT_EQ(b.m_Size, a.m_Size) << CImage::GetFormatName(format) << " mip " << m;
			EXPECT_EQ(MapBytes(b), MapBytes(a)) << CImage::GetFormatName(format) << " mip " << m;
		}
	}
	// A volume of depth 3 and its mips, described and loaded.
	const PImage	volume = MakeImage(CImage::Format_Fp16RGBA, CUint3(4, 4, 3), 2);
	// Makes sure the helper has set the flag by itself; otherwise the checks on the flags read
	// back would say nothing about volumes.
	ASSERT_EQ(volume->m_Flags, u32(CImage::Flag_Volume));
	ASSERT_TRUE(Save(*volume, Path("volume.qwim")));
	SImageInfos		infos;
	CMessageStream	messages;
	ASSERT_TRUE(m_Codec.FileLoadInfos(File::DefaultFileSystem(), Path("volume.qwim"), true, infos, messages));
	EXPECT_EQ(infos.m_Size, CUint3(4, 4, 3));
	EXPECT_EQ(infos.m_Flags, u32(CImage::Flag_Volume));
	EXPECT_EQ(infos.m_MipCount, 2u);
	const PImage	loaded = Load(Path("volume.qwim"));
	ASSERT_NE(loaded, nullptr);
	EXPECT_EQ(loaded->m_Flags, u32(CImage::Flag_Volume));
	for (u32 m = 0; m < 2; ++m)
		EXPECT_EQ(MapBytes(loaded->m_Frames[0].m_Maps[m]), MapBytes(volume->m_Frames[0].m_Maps[m])) << "mip " << m;
}
