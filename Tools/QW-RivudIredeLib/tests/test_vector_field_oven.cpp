// The vector-field oven: the FGA reader (its texts, its errors, numbers cut
// by the 1 MiB chunks), the ".qwvf" writer (header, encodings, frame change,
// borders, refusals), every written file read back by the runtime's reader,
// and the oven's two routes along the road.
//
// The FGA examples here are also the seeds of fuzz_fga_reader: the seed test
// compares them with fuzz/corpus/fga_reader and, with QW_WRITE_FUZZ_SEEDS=1
// in the environment, writes them there.
#include "baker_test_world.h"
#include "im_test_env.h"

#include "RivudIrede_Oven_VectorField.h"

#include "mt_array_half_float.h"
#include "kr_stream.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>

using namespace QwBakerTest;

namespace
{
	// A 4*4*4 grid in the box from -1 to 1: one frame is 64 vectors, so 192 numbers. The header
	// names no frame count; the reader gets it from how many numbers follow. The trailing comma
	// lets a test append values directly.
	const char	kHeader[] = "4,4,4,-1,-1,-1,1,1,1,";

	// The value of number i of a test text.
	float	Value(u32 i) { return float(s32(i % 23) - 11) * 0.125f; }

	// count numbers, each followed by ',' but the last when lastComma is false.
	std::string	Numbers(u32 count, bool lastComma = true)
	{
		std::string	text;
		char		number[32];
		for (u32 i = 0; i < count; ++i)
		{
			// %g prints six significant digits, which is enough for the multiples of 0.125 that
			// Value gives, from -1.375 (i = 0) to 1.375 (i = 22). The text therefore reads back to
			// exactly the same floats, and the tests can compare without a tolerance.
			snprintf(number, sizeof(number), "%g", double(Value(i)));
			text += number;
			if (i + 1 < count || lastComma)
				text += ',';
		}
		return text;
	}

	// What one read left behind, copied out of the reader's own containers so that a test can look
	// at it after the stream and the values are gone.
	struct SRead
	{
		bool				m_Ok = false;
		std::vector<float>	m_Values;
		CUint4				m_Dimensions;
		CFloat4				m_Min, m_Max;
		std::vector<std::string>	m_Messages;
	};

	// Runs the reader over a text in memory. The stream gets the text's full size, so a NUL byte
	// inside reaches the reader instead of ending the text. The values are copied and their
	// 64-byte alignment is checked after failed reads too.
	SRead	ReadText(const std::string &text)
	{
		SRead				r;
		CVectorFieldValues	values;
		CMessageStream		messages;
		CConstMemoryStream	stream(text.data(), u32(text.size()));
		r.m_Ok = COven_VectorField::ReadFGA(stream, values, r.m_Dimensions, r.m_Min, r.m_Max, messages);
		r.m_Values.assign(values.Data(), values.Data() + values.Count());
		r.m_Messages = Messages(messages);
		EXPECT_EQ(reinterpret_cast<uintptr_t>(values.Data()) % 64, 0u);
		return r;
	}

	// The named examples, also the fuzz target's seeds.
	std::map<std::string, std::string>	Examples()
	{
		std::string	nul = std::string(kHeader) + Numbers(20);
		// The text ends in "0.875,1,", so the seventh character from the end is the point of
		// 0.875. The reader meets "0", then a NUL where a comma has to be.
		nul[nul.size() - 7] = '\0';
		return {
			{ "one_frame.fga", kHeader + Numbers(192) },
			{ "two_frames.fga", kHeader + Numbers(384) },
			{ "partial_frame.fga", kHeader + Numbers(200) },
			{ "short.fga", kHeader + Numbers(30) },
			{ "last_without_comma.fga", kHeader + Numbers(192, false) },
			{ "spaced.fga", "\t4,\n 4,\r\n4, -1,\f-1,\v-1,  1,1,1,\n" + Numbers(192) + "\n" },
			{ "decimal_sizes.fga", "4.0,4.000000,0.4e1,-1,-1,-1,1,1,1," + Numbers(192) },
			{ "fraction.fga", "2.5,4,4," },
			{ "negative.fga", "-4,4,4," },
			{ "space_before_comma.fga", "4 ,4,4," },
			{ "no_cells.fga", "0,4,4,-1,-1,-1,1,1,1," },
			{ "too_large.fga", "1024,1024,1024,-1,-1,-1,1,1,1," },
			{ "wrapping.fga", "65536,65536,1,-1,-1,-1,1,1,1," },
			{ "nul_byte.fga", nul },
			{ "exponents.fga", "2,1,1,-1e2,0,0,1.5E+2,1,1,inf,-inf,1e-3,-0.0,3.25e1,7," },
			// 1e8 cells claimed by 20 bytes.
			{ "grid_size_exponent.fga", "1e8,1,1,0,0,1,2,0,2," },
		};
	}

	//--------------------------------------------------------------------------

	// The decoded vectors of a loaded field (times its scale).
	std::vector<float>	Decoded(const CVectorField &field)
	{
		// VectorCount covers the cells of all frames, so a 4*2*1 grid with 3 frames gives 24
		// vectors and 72 floats.
		const u32			count = u32(field.VectorCount() * 3);
		std::vector<float>	out(count);
		const u8			*data = field.m_Data->Data();
		if (field.m_Format == CVectorField::DataType_Fp32)
			memcpy(out.data(), data, size_t(count) * 4);
		else if (field.m_Format == CVectorField::DataType_Fp16)
			HalfFloat::ToFloatArray(reinterpret_cast<const u16*>(data), out.data(), count);
		else
		{
			// The byte 128 is zero, 1 is -1 and 255 is +1, so both ends of the range lie 127 steps
			// from zero.
			for (u32 i = 0; i < count; ++i)
				out[i] = float(s32(data[i]) - 128) / 127.0f;
		}
		// The scale applies to every format. Full floats are written with a scale of 1, so it
		// leaves them as they are.
		for (float &v : out)
			v *= field.m_ValueScale;
		return out;
	}

	// Reads the bytes with the runtime's reader, not with code of the oven, so a writer that
	// drifts from the runtime's format fails here. A refused file gives a null pointer; callers
	// assert on it before they use the field.
	PVectorField	Load(const std::string &bytes, std::vector<std::string> *outMessages = nullptr)
	{
		PVectorField		field = Mem::New<CVectorField>();
		CMessageStream		messages;
		CConstMemoryStream	stream(bytes.data(), u32(bytes.size()));
		const bool			ok = _ReadVectorField(stream, CString("loaded.qwvf"), *field, &messages);
		if (outMessages != nullptr)
			*outMessages = Messages(messages);
		return ok ? field : PVectorField();
	}

	// Copies four bytes because an offset into a string promises no alignment. There is no bounds
	// check: the caller must know that offset + 4 lies within the bytes.
	u32		U32At(const std::string &bytes, u32 offset)
	{
		u32	v = 0;
		memcpy(&v, bytes.data() + offset, 4);
		return v;
	}
	float	F32At(const std::string &bytes, u32 offset) { return std::bit_cast<float>(U32At(bytes, offset)); }

	// Restores the global frame a test changed.
	struct SGlobalFrameScope
	{
		// Taken when the object is made, so the object has to exist before the frame is changed.
		ECoordinateFrame	m_Saved = CCoordinateFrame::GlobalFrame();
		~SGlobalFrameScope() { CCoordinateFrame::SetGlobalFrame(m_Saved); }
	};

	// Each test gets a fresh world with one target, "A", the vector-field oven and
	// Right_Handed_Y_Up as the global frame. Expected grids and boxes depend on that frame, since
	// loading converts a field to it.
	class VectorFieldOven : public testing::Test
	{
	protected:
		void	SetUp() override
		{
			// A failed ASSERT in SetUp makes gtest skip the test body, so the tests may use
			// m_World and m_Oven without checking them.
			ASSERT_TRUE(m_Libraries.m_Ok);
			CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
			m_World.AddTarget("A");
			ASSERT_TRUE(m_World.Start({ "vectorfield" }));
			// The world was started with "vectorfield" as its one oven name, so index 0 is that
			// oven. The static_cast checks nothing: another name in the list above could put a
			// different type here.
			m_Oven = static_cast<COven_VectorField*>(m_World.Cookery().Oven(0));
		}

		// The values written through the writer; the file's bytes ("" when it failed).
		std::string	Write(std::vector<float> values, const CUint4 &dimensions, const SVFWriteSettings &settings,
						  ECoordinateFrame source = Right_Handed_Y_Up, std::vector<std::string> *outMessages = nullptr,
						  const CFloat4 &lower = CFloat4(-1.0f, -2.0f, -3.0f, 0.0f), const CFloat4 &upper = CFloat4(1.0f, 2.0f, 3.0f, 1.0f))
		{
			// Every call writes to this same path. The file of an earlier call is removed first,
			// or the FileExists check below could pass on a leftover.
			const std::string	path = m_World.OutPath("A", "fields/out.qwvf");
			std::remove(path.c_str());
			CMessageStream	messages;
			// The writer gets a view of non-const floats. It looks at this function's own copy, so
			// a caller can pass the same vector to several writes and still compare against it
			// afterwards.
			const bool		ok = _WriteVectorFieldF32(m_World.Cookery(), TMemoryView<float>(values.data(), u32(values.size())), dimensions, lower, upper,
													  CString("fields/src.fga"), CString(path.c_str()), messages, source, settings);
			// A caller that passes no vector for the messages claims that the write is silent, and
			// any message fails the test. Tests of refusals must pass one.
			if (outMessages != nullptr)
				*outMessages = Messages(messages);
			else
				EXPECT_EQ(Messages(messages), std::vector<std::string>{});
			// Success and the presence of a file must agree in both directions: a refused write
			// may not leave a partial file.
			EXPECT_EQ(ok, FileExists(path));
			return ok ? ReadFile(path) : std::string();
		}

		// Declared first, so it is constructed before SetUp changes the frame and destroyed after
		// the world and the libraries. They still see the test's frame while they shut down.
		SGlobalFrameScope	m_Frame;
		CBakerLibraries		m_Libraries;
		CBakeWorld			m_World;
		COven_VectorField	*m_Oven = nullptr;
	};

	// Sets the encoding and the frame of the file; everything else keeps the defaults of
	// SVFWriteSettings. The border tests switch their borders on afterwards.
	SVFWriteSettings	Settings(u32 dataType, ECoordinateFrame target = Right_Handed_Y_Up)
	{
		SVFWriteSettings	s;
		s.m_DataType = dataType;
		s.m_TargetFrame = target;
		return s;
	}
}

//----------------------------------------------------------------------------
// The FGA reader.

TEST(FGAReader, ExamplesReadOrFailWithTheirMessage)
{
	const std::map<std::string, std::string>	examples = Examples();
	const std::string	cells = "E:[VectorField] unspecified read error, possibly corrupt file";
	// The counts in the messages are whole vectors, rounded down: 200 numbers give 66 vectors,
	// which is more than one frame of 64, so two frames (128) are expected; 30 numbers give 10. In
	// "wrapping.fga" the product 65536*65536 is 2^32, which is 0 in 32 bits, so a size check on a
	// 32-bit product would let it through.
	const struct SCase
	{
		const char	*m_Name;
		u32			m_Frames;		// 0: the read fails
		const char	*m_Message;
	}	cases[] =
	{
		{ "one_frame.fga", 1, nullptr },
		{ "two_frames.fga", 2, nullptr },
		{ "partial_frame.fga", 0, "E:[VectorField] truncated animated vector-field (expecting at least 128 vectors across 2 frames, got 66 vectors)" },
		{ "short.fga", 0, "E:[VectorField] truncated vector-field (expecting 64 vectors, got 10 vectors)" },
		{ "last_without_comma.fga", 1, nullptr },
		{ "spaced.fga", 1, nullptr },
		{ "decimal_sizes.fga", 1, nullptr },
		{ "fraction.fga", 0, "E:[VectorField] invalid header, vector-field dimensions should be integers, got 2.500000 for axis 0" },
		{ "negative.fga", 0, "E:[VectorField] invalid header, vector-field dimensions should be integers, got -4.000000 for axis 0" },
		{ "space_before_comma.fga", 0, "E:[VectorField] truncated header (grid dimensions)" },
		{ "no_cells.fga", 0, "E:[VectorField] invalid grid size: 0*4*4" },
		{ "too_large.fga", 0, "E:[VectorField] invalid grid size: 1024*1024*1024, maximum supported vector-field size is 512*512*512" },
		{ "wrapping.fga", 0, "E:[VectorField] invalid grid size: 65536*65536*1, maximum supported vector-field size is 512*512*512" },
		{ "nul_byte.fga", 0, cells.c_str() },
	};
	for (const SCase &c : cases)
	{
		const SRead	r = ReadText(examples.at(c.m_Name));
		EXPECT_EQ(r.m_Ok, c.m_Frames != 0) << c.m_Name;
		EXPECT_EQ(r.m_Messages, c.m_Message != nullptr ? std::vector<std::string>{ c.m_Message } : std::vector<std::string>{}) << c.m_Name;
		if (!r.m_Ok)
			continue;
		// The fourth component is not in the text. The reader puts the number of frames there for
		// the dimensions, and 0 and 1 for the two bounds.
		EXPECT_EQ(r.m_Dimensions, CUint4(4, 4, 4, c.m_Frames)) << c.m_Name;
		EXPECT_EQ(r.m_Min, CFloat4(-1.0f, -1.0f, -1.0f, 0.0f)) << c.m_Name;
		EXPECT_EQ(r.m_Max, CFloat4(1.0f, 1.0f, 1.0f, 1.0f)) << c.m_Name;
		// An ASSERT, because the loop below compares as many values as were read: a short array
		// would otherwise pass with its missing values unnoticed.
		ASSERT_EQ(r.m_Values.size(), 192u * c.m_Frames) << c.m_Name;
		// Every value as written.
		for (u32 i = 0; i < r.m_Values.size(); ++i)
			ASSERT_EQ(r.m_Values[i], Value(i)) << c.m_Name << " value " << i;
	}

	// Kept out of the table because its grid is 2*1*1 and its six values do not follow Value.
	const SRead	exponents = ReadText(examples.at("exponents.fga"));
	ASSERT_TRUE(exponents.m_Ok) << testing::PrintToString(exponents.m_Messages);
	EXPECT_EQ(exponents.m_Dimensions, CUint4(2, 1, 1, 1));
	EXPECT_EQ(exponents.m_Min, CFloat4(-100.0f, 0.0f, 0.0f, 0.0f));
	EXPECT_EQ(exponents.m_Max, CFloat4(150.0f, 1.0f, 1.0f, 1.0f));
	const std::vector<float>	expected = { INFINITY, -INFINITY, 1e-3f, -0.0f, 32.5f, 7.0f };
	EXPECT_EQ(exponents.m_Values, expected);
	// -0.0 == 0.0 holds, so the comparison of the vectors cannot tell whether the sign was kept.
	EXPECT_TRUE(std::signbit(exponents.m_Values[3]));
}

TEST(FGAReader, MalformedTextsFail)
{
	const std::string	cells = "E:[VectorField] unspecified read error, possibly corrupt file";
	// A number of the header needs its comma even at the very end of the text, while the last
	// value may go without. White space is accepted before a number but not between it and its
	// comma. 4294967296 is 2^32, the first whole number that no longer fits a u32 dimension, and
	// 4e40 is beyond a float and reads as infinity.
	const struct SCase
	{
		std::string	m_Text;
		// Empty when the text must read without an error, as for the two full frames whose last
		// number has no comma. The counts round down to whole vectors again: 191 numbers make 63,
		// 383 make 127.
		std::string	m_Message;
	}	cases[] =
	{
		{ "4,4,4,-1,-1,-1,1,1,", "E:[VectorField] fruncated header (grid bounds)" },
		{ "4,4,4,-1,-1,-1,1,1,1", "E:[VectorField] fruncated header (grid bounds)" },
		{ "4,4,4,-1,-1,x,1,1,1,", "E:[VectorField] fruncated header (grid bounds)" },
		{ "4,4", "E:[VectorField] truncated header (grid dimensions)" },
		{ ",4,4,", "E:[VectorField] truncated header (grid dimensions)" },
		{ "", "E:[VectorField] truncated header (grid dimensions)" },
		{ "4e40,4,4,", "E:[VectorField] invalid header, vector-field dimensions should be integers, got inf for axis 0" },
		{ "4,4,4294967296,", "E:[VectorField] invalid header, vector-field dimensions should be integers, got 4294967296.000000 for axis 2" },
		{ kHeader + std::string("1,2 ,3,"), cells },
		{ kHeader + std::string("1,,3,"), cells },
		{ kHeader + std::string("1,2x,3,"), cells },
		{ kHeader + std::string("1;2,3,"), cells },
		// A last number that ends frame 0 early, or a frame after it.
		{ kHeader + Numbers(191, false), "E:[VectorField] truncated vector-field (expecting 64 vectors, got 63 vectors)" },
		{ kHeader + Numbers(384, false), std::string() },
		{ kHeader + Numbers(383, false), "E:[VectorField] truncated animated vector-field (expecting at least 128 vectors across 2 frames, got 127 vectors)" },
	};
	for (const SCase &c : cases)
	{
		const SRead	r = ReadText(c.m_Text);
		EXPECT_EQ(r.m_Ok, c.m_Message.empty()) << c.m_Text.substr(0, 40);
		EXPECT_EQ(r.m_Messages, c.m_Message.empty() ? std::vector<std::string>{} : std::vector<std::string>{ c.m_Message }) << c.m_Text.substr(0, 40);
	}
}

// The header alone never sizes the values: the array holds at most what the
// rest of the text can (a value takes two characters at least), so a 20-byte
// file that claims 1e8 cells cannot ask for a gigabyte; a file that ends
// before its frame 0 is truncated.
TEST(FGAReader, HeaderAloneNeverSizesTheValues)
{
	const struct SCase
	{
		std::string	m_Text;
		std::string	m_Message;
	}	cases[] =
	{
		{ Examples().at("grid_size_exponent.fga"), "E:[VectorField] truncated vector-field (expecting 100000000 vectors, got 0 vectors)" },
		{ "1e2,1e2,1e2,0,0,0,1,1,1,1,2,3,", "E:[VectorField] truncated vector-field (expecting 1000000 vectors, got 1 vectors)" },
		{ "100000000,1,1,0,0,1,2,0,2,", "E:[VectorField] truncated vector-field (expecting 100000000 vectors, got 0 vectors)" },
		{ "512,512,512,0,0,0,1,1,1," + Numbers(3000), "E:[VectorField] truncated vector-field (expecting 134217728 vectors, got 1000 vectors)" },
		{ "512,512,512,0,0,0,1,1,1," + std::string(100000, ' ') + "1", "E:[VectorField] truncated vector-field (expecting 134217728 vectors, got 0 vectors)" },
	};
	for (const SCase &c : cases)
	{
		// Has to be made before the read and live until the check below, so that the reader's
		// allocations fall within it. At 12 bytes a cell, the claimed 1e8 cells would need 1.2 GB,
		// against a limit of 1052672 bytes. The text of 100000 spaces can hold at most about 50000
		// values, or 200 KB.
		QwImagingTest::CScopedLargestAllocation	largest;
		const SRead	r = ReadText(c.m_Text);
		EXPECT_FALSE(r.m_Ok) << c.m_Text.substr(0, 40);
		EXPECT_EQ(r.m_Messages, std::vector<std::string>{ c.m_Message }) << c.m_Text.substr(0, 40);
		// The 1 MiB chunk is the largest block; the values stay within the text.
		EXPECT_LE(QwImagingTest::CScopedLargestAllocation::Largest(), (1u << 20) + 4096) << c.m_Text.substr(0, 40);
	}
}

// The risk here is a number split between two chunks and read as two numbers, or as a shorter one.
// The test moves the same values along by one character at a time and expects the same result each
// time.
TEST(FGAReader, NumbersCutByChunkEndsReadWhole)
{
	// 65536 cells in numbers of 1 to 10 characters, about 1.7 MiB: each
	// padding puts other characters of a number (or its comma) at the chunk's
	// end. The values are what the C library reads of the same text.
	std::string	values;
	std::vector<float>	expected;
	char		number[32];
	for (u32 i = 0; i < 3 * 65536; ++i)
	{
		// Every fifth number is a single digit, which keeps the lengths irregular. The others come
		// from a product that wraps modulo 2^32, so they are scattered but the same in every run,
		// between about -2.147 and 2.147.
		const float	v = i % 5 == 0 ? float(i % 7) : float(s32(i * 2654435761u)) * 1e-9f;
		snprintf(number, sizeof(number), "%.7g,", double(v));
		values += number;
		// Parsed from the printed text, not taken from v: seven digits do not always give the same
		// float back. strtof stops at the comma.
		expected.push_back(strtof(number, nullptr));
	}
	// 64*64*16 is 65536 cells, so the 3 * 65536 numbers fill exactly one frame.
	const std::string	header = "64,64,16,0,0,0,1,1,1,";
	// Twelve shifts are more than the longest number with its comma (11 characters), so the cut
	// passes over every place within a number.
	for (u32 pad = 0; pad < 12; ++pad)
	{
		const std::string	text = header + std::string(pad, ' ') + values;
		const SRead	r = ReadText(text);
		ASSERT_TRUE(r.m_Ok) << pad;
		ASSERT_EQ(r.m_Values, expected) << pad;
	}
	// White space across a chunk's end, and a last number without comma
	// that ends right at it.
	std::string	padded = header + std::string((1u << 20) + 100, ' ') + values;
	// The blanks alone are longer than a chunk, so the reader has to go on skipping them into the
	// next one before it finds the first value.
	ASSERT_TRUE(ReadText(padded).m_Ok);
	// Behind the 18 characters of the header come 4 + (2^20 - 5) + 1 characters, exactly 1 MiB.
	// The "3" is the last of them, with neither a comma nor further text to end it.
	const std::string	exact = "1,1,1,0,0,0,1,1,1,1,2," + std::string((1u << 20) - 5, ' ') + "3";
	const SRead	atEnd = ReadText(exact);
	ASSERT_TRUE(atEnd.m_Ok);
	EXPECT_EQ(atEnd.m_Values, (std::vector<float>{ 1.0f, 2.0f, 3.0f }));

	// A number longer than a chunk cannot be read.
	const SRead	longNumber = ReadText("1,1,1,0,0,0,1,1,1,1" + std::string((1u << 20) + 10, '0') + ",0,0,");
	EXPECT_FALSE(longNumber.m_Ok);
	EXPECT_EQ(longNumber.m_Messages, std::vector<std::string>{ "E:[VectorField] unspecified read error, possibly corrupt file" });
}

TEST(FGAReader, SeedCorpusHoldsTheExamples)
{
	const std::string	folder = CorpusFolder("fga_reader");
	// Only the presence of the variable counts: any value, even "0", rewrites the seeds.
	const bool			write = getenv("QW_WRITE_FUZZ_SEEDS") != nullptr;
	for (const auto &example : Examples())
	{
		if (write)
			WriteFile(folder + example.first, example.second);
		// In a writing run this reads back what was just written. Without the variable, a new or
		// changed example fails until its seed is written again. A file in the folder that has no
		// example is not noticed.
		EXPECT_EQ(ReadFile(folder + example.first), example.second) << example.first << ": rerun with QW_WRITE_FUZZ_SEEDS=1";
	}
}

//----------------------------------------------------------------------------
// The ".qwvf" writer.

TEST_F(VectorFieldOven, HeaderFieldByField)
{
	const std::vector<float>	values = { 1.0f, -2.0f, 3.0f, 4.0f, 5.0f, -6.0f };
	const struct SCase
	{
		ECoordinateFrame	m_Target;
		u8					m_Frame;
		// The digits follow the frame's first, second and third axis. Right, Up, Backward gives 1
		// + 18 + 144 = 163; with Z up, Right, Forward, Up gives 1 + 30 + 108 = 139. The largest
		// digit is 5, so no code exceeds 215 and it fits the byte.
		u8					m_Axes;			// side + 6·up + 36·depth
	}	cases[] =
	{
		{ Right_Handed_Y_Up, 0, 1 + 6 * 3 + 36 * 4 },		// R U B
		{ Right_Handed_Z_Up, 1, 1 + 6 * 5 + 36 * 3 },		// R F U
		{ Left_Handed_Y_Up, 2, 1 + 6 * 3 + 36 * 5 },		// R U F
		{ Left_Handed_Z_Up, 3, 1 + 6 * 4 + 36 * 3 },		// R B U
	};
	for (const SCase &c : cases)
	{
		// Source and target are the same frame, so nothing is converted and the grid, box and
		// values must come out as they went in.
		const std::string	bytes = Write(values, CUint4(2, 1, 1, 1), Settings(CVectorField::DataType_Fp32, c.m_Target), c.m_Target);
		// The header takes 60 bytes: the scale at 8, the dimensions at 12, the lower bound at 28
		// and the upper at 44. The values start at 60, here 2 cells of 3 floats, 24 bytes.
		// Everything below reads at fixed offsets, so a wrong size must stop the test.
		ASSERT_EQ(bytes.size(), 60u + 24u);
		EXPECT_EQ(bytes.substr(0, 4), "QWVF");
		EXPECT_EQ(u8(bytes[4]), 1);
		EXPECT_EQ(u8(bytes[5]), u8(CVectorField::DataType_Fp32));
		EXPECT_EQ(u8(bytes[6]), c.m_Frame);
		EXPECT_EQ(u8(bytes[7]), c.m_Axes);
		EXPECT_EQ(F32At(bytes, 8), 1.0f);
		for (u32 i = 0; i < 4; ++i)
		{
			EXPECT_EQ(U32At(bytes, 12 + 4 * i), (CUint4(2, 1, 1, 1)[i]));
			EXPECT_EQ(F32At(bytes, 28 + 4 * i), (CFloat4(-1.0f, -2.0f, -3.0f, 0.0f)[i]));
			EXPECT_EQ(F32At(bytes, 44 + 4 * i), (CFloat4(1.0f, 2.0f, 3.0f, 1.0f)[i]));
		}
		for (u32 i = 0; i < 6; ++i)
			EXPECT_EQ(F32At(bytes, 60 + 4 * i), values[i]);
	}

	// A user frame is written as 4, its axes in the code.
	const SAxisSystem	saved = CCoordinateFrame::AxisSystemOf(User_Frame_1);
	const EAxis	axes[3] = { Axis_Forward, Axis_Left, Axis_Up };
	CCoordinateFrame::SetUserFrame(User_Frame_1, axes);
	// User frames are global state that the fixture does not restore. A destructor does it,
	// because the ASSERTs below return from the test early.
	struct SRestore { SAxisSystem m_Axes; ~SRestore() { CCoordinateFrame::SetUserFrame(User_Frame_1, m_Axes.m_Axes); } }	restore{ saved };
	const std::string	user = Write(values, CUint4(2, 1, 1, 1), Settings(CVectorField::DataType_Fp32, User_Frame_1), User_Frame_1);
	ASSERT_EQ(user.size(), 84u);
	EXPECT_EQ(u8(user[6]), 4);
	// Forward, Left, Up: 5 + 0 + 108 = 113.
	EXPECT_EQ(u8(user[7]), 5 + 6 * 0 + 36 * 3);
	// The runtime's reader takes the code back to the same axes.
	const PVectorField	loaded = Load(user);
	ASSERT_NE(loaded, nullptr);
	EXPECT_TRUE(loaded->m_FrameAxes == SAxisSystem(Axis_Forward, Axis_Left, Axis_Up));
}

TEST_F(VectorFieldOven, EncodingsAndTheirScale)
{
	// (b - 128) / 127 of a scale 2: the bytes 1, 200 and 255.
	const float	b200 = 72.0f / 127.0f * 2.0f;
	// The scale comes from the largest magnitude M. U8SN stores 128 + 127 * v / M with M as the
	// scale: 0.5 of 1 gives 191.5, rounded to 192. Fp16 uses M / 32768, so M itself is stored as
	// 32768, which is 0x7800; 1 with M = 4 becomes 8192, 0x7000. A NaN is stored as zero and does
	// not count in M. When all values are zero the scale is 0 and zeros are stored.
	const struct SCase
	{
		u32					m_Type;
		std::vector<float>	m_Values;
		std::vector<u32>	m_Stored;
		float				m_Scale;
	}	cases[] =
	{
		{ CVectorField::DataType_U8SN, { -2.0f, 0.0f, 2.0f }, { 1, 128, 255 }, 2.0f },
		{ CVectorField::DataType_U8SN, { 0.0f, 0.0f, 0.0f }, { 128, 128, 128 }, 0.0f },
		// Decoded bytes encode to themselves.
		{ CVectorField::DataType_U8SN, { -2.0f, b200, 2.0f }, { 1, 200, 255 }, 2.0f },
		{ CVectorField::DataType_U8SN, { 0.5f, -1.0f, NAN }, { 192, 1, 128 }, 1.0f },
		{ CVectorField::DataType_Fp16, { -2.0f, 0.0f, 2.0f }, { 0xF800, 0, 0x7800 }, 2.0f / 32768.0f },
		{ CVectorField::DataType_Fp16, { 0.0f, 0.0f, 0.0f }, { 0, 0, 0 }, 0.0f },
		{ CVectorField::DataType_Fp16, { 1.0f, -0.25f, 4.0f }, { 0x7000, 0xE800, 0x7800 }, 4.0f / 32768.0f },
	};
	for (const SCase &c : cases)
	{
		const std::string	bytes = Write(c.m_Values, CUint4(1, 1, 1, 1), Settings(c.m_Type));
		const u32			size = c.m_Type == CVectorField::DataType_U8SN ? 1 : 2;
		ASSERT_EQ(bytes.size(), 60u + 3 * size);
		EXPECT_EQ(u8(bytes[5]), u8(c.m_Type));
		EXPECT_EQ(F32At(bytes, 8), c.m_Scale);
		for (u32 i = 0; i < 3; ++i)
		{
			// Puts the half together from its low byte first, so the test pins the byte order in
			// the file whatever the machine's own order is.
			const u32	stored = size == 1 ? u32(u8(bytes[60 + i])) : u32(u8(bytes[60 + 2 * i])) | (u32(u8(bytes[61 + 2 * i])) << 8);
			EXPECT_EQ(stored, c.m_Stored[i]) << c.m_Type << " component " << i;
		}
	}
}

TEST_F(VectorFieldOven, WrittenFilesLoadWithTheirVectors)
{
	const CUint4		dims(4, 2, 3, 2);
	// Three components for each of the 4*2*3 cells in 2 frames: 144 floats.
	std::vector<float>	values(3 * 4 * 2 * 3 * 2);
	for (u32 i = 0; i < values.size(); ++i)
		values[i] = std::sin(float(i) * 0.7f) * 3.0f;
	// A bound on the sine's values, not their exact maximum. The scale in the file is slightly
	// smaller, so tolerances taken from 3 still hold.
	const float	m = 3.0f;
	// Bytes are M / 127 apart, so rounding is off by at most half of that, M / 254; the factor
	// 1.0001 leaves room for float rounding. Halves at the stored 32768 are 32 apart, and half of
	// that, 16, times M / 32768 gives M / 2048. Full floats must come back exactly.
	const struct { u32 m_Type; float m_Tolerance; }	formats[] =
	{
		{ CVectorField::DataType_Fp32, 0.0f },
		{ CVectorField::DataType_Fp16, m / 2048.0f },		// half a unit of the last place near M
		{ CVectorField::DataType_U8SN, m / 254.0f * 1.0001f },
	};
	for (const auto &f : formats)
	{
		const std::string	bytes = Write(values, dims, Settings(f.m_Type));
		std::vector<std::string>	messages;
		const PVectorField	field = Load(bytes, &messages);
		ASSERT_NE(field, nullptr) << testing::PrintToString(messages);
		EXPECT_EQ(field->m_Format, f.m_Type);
		EXPECT_EQ(field->m_Dimensions, dims);
		EXPECT_EQ(field->m_BoundsMin, CFloat4(-1.0f, -2.0f, -3.0f, 0.0f));
		EXPECT_EQ(field->m_BoundsMax, CFloat4(1.0f, 2.0f, 3.0f, 1.0f));
		const std::vector<float>	decoded = Decoded(*field);
		ASSERT_EQ(decoded.size(), values.size());
		for (u32 i = 0; i < values.size(); ++i)
			ASSERT_NEAR(decoded[i], values[i], f.m_Tolerance) << f.m_Type << " component " << i;
	}
}

TEST_F(VectorFieldOven, SourceFrameIsConvertedBeforeWriting)
{
	// The writer's conversion against the reader's on-load conversion of
	// the same grid saved in its source frame.
	const CUint4		dims(4, 2, 8, 1);
	std::vector<float>	values(3 * 64);
	// All values differ, so a cell in the wrong place or a flipped sign shows. The unequal
	// dimensions and the lopsided box do the same for swapped or mirrored axes.
	for (u32 i = 0; i < values.size(); ++i)
		values[i] = float(i) - 30.0f;
	const CFloat4	lower(-1.0f, -2.0f, -3.0f, 0.0f), upper(4.0f, 5.0f, 6.0f, 1.0f);
	for (ECoordinateFrame source : { Right_Handed_Z_Up, Left_Handed_Y_Up, Left_Handed_Z_Up, Right_Handed_Y_Up })
	{
		const std::string	converted = Write(values, dims, Settings(CVectorField::DataType_Fp32), source, nullptr, lower, upper);
		// Here the target is the source frame, so the writer leaves the grid alone and the
		// conversion to the global frame happens in Load.
		const std::string	saved = Write(values, dims, Settings(CVectorField::DataType_Fp32, source), source, nullptr, lower, upper);
		std::vector<std::string>	messages;
		const PVectorField	a = Load(converted, &messages);
		ASSERT_NE(a, nullptr);
		EXPECT_EQ(messages, std::vector<std::string>{}) << source;		// no conversion on load
		const PVectorField	b = Load(saved);
		ASSERT_NE(b, nullptr);
		EXPECT_EQ(u8(converted[6]), 0);
		EXPECT_EQ(a->m_Dimensions, b->m_Dimensions) << source;
		EXPECT_EQ(a->m_BoundsMin, b->m_BoundsMin) << source;
		EXPECT_EQ(a->m_BoundsMax, b->m_BoundsMax) << source;
		EXPECT_EQ(Decoded(*a), Decoded(*b)) << source;
		// When the frames agree, both routes must leave the grid untouched. In the other frames
		// the values must have changed; otherwise two routes that both skipped the conversion
		// would agree and pass.
		if (source == Right_Handed_Y_Up)
		{
			EXPECT_EQ(a->m_Dimensions, dims);
			EXPECT_EQ(a->m_BoundsMin, lower);
			EXPECT_EQ(Decoded(*a), values);
		}
		else
			EXPECT_NE(Decoded(*a), values) << source;
	}
}

TEST_F(VectorFieldOven, ForcedBordersCoverEveryEdgeCell)
{
	const struct SCase
	{
		CUint4		m_Dimensions;
		// Cells count along x first, then y, then z, then frames. In the 3*3*3 grid the centre is
		// 1 + 3 * (1 + 3 * 1) = 13, and 27 more in the second frame. In 4*3*3 the inner cells are
		// 17 and 18. A side of 1 or 2 leaves no inner cell. Frames are no border: the first and
		// last keep their centre.
		std::vector<u32>	m_Inner;	// cells that keep their value
	}	cases[] =
	{
		{ CUint4(2, 2, 2, 1), {} },
		{ CUint4(1, 5, 5, 1), {} },
		{ CUint4(3, 3, 3, 2), { 13, 27 + 13 } },
		{ CUint4(4, 3, 3, 1), { 17, 18 } },
	};
	for (const SCase &c : cases)
	{
		const u32			cells = c.m_Dimensions.x() * c.m_Dimensions.y() * c.m_Dimensions.z() * c.m_Dimensions.w();
		std::vector<float>	values(3 * cells, 9.0f);
		SVFWriteSettings	settings = Settings(CVectorField::DataType_Fp32);
		settings.m_ForceBorders = true;
		settings.m_BorderVector = CFloat3(1.0f, -2.0f, 0.5f);
		const PVectorField	field = Load(Write(values, c.m_Dimensions, settings));
		ASSERT_NE(field, nullptr);
		const std::vector<float>	decoded = Decoded(*field);
		for (u32 cell = 0; cell < cells; ++cell)
		{
			const bool	inner = std::find(c.m_Inner.begin(), c.m_Inner.end(), cell) != c.m_Inner.end();
			const CFloat3	v(decoded[3 * cell], decoded[3 * cell + 1], decoded[3 * cell + 2]);
			EXPECT_EQ(v, inner ? CFloat3(9.0f) : CFloat3(1.0f, -2.0f, 0.5f)) << cell;
		}
	}
	// The border vector counts in the largest magnitude.
	SVFWriteSettings	settings = Settings(CVectorField::DataType_U8SN);
	// The values are all 1 and the border reaches 4. A scale taken before the border is set would
	// be 1, and 4 could not be stored with it.
	settings.m_ForceBorders = true;
	settings.m_BorderVector = CFloat3(0.0f, 0.0f, 4.0f);
	const std::string	bytes = Write(std::vector<float>(24, 1.0f), CUint4(2, 2, 2, 1), settings);
	EXPECT_EQ(F32At(bytes, 8), 4.0f);
}

TEST_F(VectorFieldOven, WritesThatCannotGiveALoadableFileFail)
{
	const struct SCase
	{
		// The number of floats, not of cells: one cell needs 3, so 6 are too many for 1*1*1*1. The
		// 0*1*1*1 case has a matching count of 0 and is still refused.
		u32			m_Values;
		CUint4		m_Dimensions;
		u32			m_Type;
		std::string	m_Message;
	}	cases[] =
	{
		{ 6, CUint4(1, 1, 1, 1), 0, "E:[VectorField] couldn't write vector-field file \"fields/src.fga\": 6 values do not fill a 1*1*1*1 grid" },
		{ 6, CUint4(2, 1, 1, 0), 0, "E:[VectorField] couldn't write vector-field file \"fields/src.fga\": 6 values do not fill a 2*1*1*0 grid" },
		{ 0, CUint4(0, 1, 1, 1), 0, "E:[VectorField] couldn't write vector-field file \"fields/src.fga\": 0 values do not fill a 0*1*1*1 grid" },
		{ 3, CUint4(1, 1, 1, 1), 7, "E:[VectorField] couldn't write vector-field file \"fields/src.fga\": unknown data type 7" },
	};
	for (const SCase &c : cases)
	{
		std::vector<std::string>	messages;
		EXPECT_EQ(Write(std::vector<float>(c.m_Values, 1.0f), c.m_Dimensions, Settings(c.m_Type), Right_Handed_Y_Up, &messages), "");
		EXPECT_EQ(messages, std::vector<std::string>{ c.m_Message });
	}

	// An output that cannot be opened.
	const std::string	folder = m_World.OutPath("A", "fields/folder.qwvf");
	// Putting a file below "folder.qwvf" makes that path a directory, which cannot be opened for
	// writing.
	WriteFile(folder + "/inside", "x");
	std::vector<float>	values(3, 1.0f);
	CMessageStream		messages;
	// Calls the writer directly, because Write has a fixed output path of its own. This message
	// names the output, while the refusals above name the source.
	EXPECT_FALSE(_WriteVectorFieldF32(m_World.Cookery(), TMemoryView<float>(values.data(), 3), CUint4(1, 1, 1, 1), CFloat4(0.0f), CFloat4(1.0f),
									  CString("fields/src.fga"), CString(folder.c_str()), messages, Right_Handed_Y_Up, Settings(0)));
	EXPECT_EQ(Messages(messages), std::vector<std::string>{ "E:[VectorField] couldn't open qwvf vector-field file for writing: \"" + folder + "\"" });
}

//----------------------------------------------------------------------------
// The oven.

TEST_F(VectorFieldOven, RoutesAlongTheRoad)
{
	// Only the last extension is replaced, whatever its case, and a name without one gets ".qwvf"
	// appended. An FGA and a generator of the same base name share one output path.
	const struct { const char *m_Source, *m_Output; }	names[] =
	{
		{ "fields/wind.fga", "fields/wind.qwvf" }, { "fields/wind.qwvx", "fields/wind.qwvf" }, { "wind", "wind.qwvf" }, { "a.b.FGA", "a.b.qwvf" },
	};
	for (const auto &n : names)
		EXPECT_STREQ(m_Oven->GetOutputPath(CString(n.m_Source)).Str(), n.m_Output);

	// FGA, upper-case extension, its per-asset configuration: U8SN in a
	// source frame that is not the global one.
	m_World.Write("fields/wind.FGA", "4,2,8,-1,-2,-3,1,2,3," + Numbers(192));
	// This file carries the base name of the source, so its settings apply to this one asset: the
	// encoding below is the proof, since the default is Fp16.
	m_World.WriteConfigs("fields/wind.qwcf", { { "COvenBakeConfig_VectorField", "\tVectorFormat = U8SN;\n\tSourceAxisSystem = RHZUP;\n" } });
	CMessageStream	messages;
	EXPECT_TRUE(m_World.Bake("fields/wind.FGA", messages));
	EXPECT_EQ(Messages(messages), std::vector<std::string>{});
	const std::string	wind = ReadFile(m_World.OutPath("A", "fields/wind.qwvf"));
	const PVectorField	field = Load(wind);
	ASSERT_NE(field, nullptr);
	EXPECT_EQ(field->m_Format, u32(CVectorField::DataType_U8SN));
	EXPECT_EQ(u8(wind[6]), u8(Right_Handed_Y_Up));
	// Z up becomes Y up: the grid's y and z extents trade places, the box too.
	EXPECT_EQ(field->m_Dimensions, CUint4(4, 8, 2, 1));
	// This box is symmetric, so it shows the exchange of y and z but not a mirrored axis.
	// SourceFrameIsConvertedBeforeWriting covers that with its uneven box.
	EXPECT_EQ(field->m_BoundsMin, CFloat4(-1.0f, -3.0f, -2.0f, 0.0f));
	EXPECT_EQ(field->m_BoundsMax, CFloat4(1.0f, 3.0f, 2.0f, 1.0f));

	// A generator, upper-case ending, the global default configuration (Fp16).
	m_World.WriteConfigs("fields/gust.QWVX", { { "CAssetGeneratorVectorField_Constant",
												 "\tDimensions = uint3(4, 2, 1);\n\tFrameCount = 3;\n\tVector = float3(0.5, -1, 2);\n" } });
	CMessageStream	generated;
	EXPECT_TRUE(m_World.Bake("fields/gust.QWVX", generated));
	EXPECT_EQ(Messages(generated), std::vector<std::string>{});
	const PVectorField	gust = Load(ReadFile(m_World.OutPath("A", "fields/gust.qwvf")));
	ASSERT_NE(gust, nullptr);
	EXPECT_EQ(gust->m_Format, u32(CVectorField::DataType_Fp16));
	EXPECT_EQ(gust->m_Dimensions, CUint4(4, 2, 1, 3));
	const std::vector<float>	cells = Decoded(*gust);
	// 4*2*1 cells in 3 frames are 24 vectors of 3 floats.
	ASSERT_EQ(cells.size(), 72u);
	// Exact in spite of Fp16: with the scale 2 / 32768 the components are stored as 8192, -16384
	// and 32768, powers of two that a half holds without loss.
	for (u32 i = 0; i < 72; i += 3)
		EXPECT_EQ(CFloat3(cells[i], cells[i + 1], cells[i + 2]), CFloat3(0.5f, -1.0f, 2.0f)) << i;
}

TEST_F(VectorFieldOven, FailedProductionsLeaveNoOutput)
{
	COvenBakeConfig_VectorField	config;
	const std::string	output = m_World.OutPath("A", "fields/out.qwvf");
	m_World.Write("fields/broken.fga", kHeader + std::string("1,2;"));
	// The content is a valid FGA text, so the extension alone can be the reason for the refusal.
	m_World.Write("fields/wind.txt", kHeader + Numbers(192));
	m_World.WriteConfigs("fields/none.qwvx", { { "COvenBakeConfig_VectorField", "" } });
	m_World.WriteConfigs("fields/base.qwvx", { { "CAssetGeneratorVectorField", "" } });
	m_World.WriteConfigs("fields/huge.qwvx", { { "CAssetGeneratorVectorField_Constant", "\tDimensions = uint3(1024, 1024, 1024);\n" } });
	const struct SCase
	{
		const char					*m_Source;
		std::vector<std::string>	m_Messages;
	}	cases[] =
	{
		{ "fields/wind.txt", { "E:[VectorField] unsupported vector-field asset extension \"txt\", expecting \".fga\"" } },
		{ "fields/broken.fga", { "E:[VectorField] unspecified read error, possibly corrupt file", "E:[VectorField] couldn't load vector-field file \"fields/broken.fga\"" } },
		{ "fields/missing.fga", { "E:[VectorField] couldn't load vector-field file \"fields/missing.fga\"" } },
		// No generator in the file: no message of the oven's own.
		{ "fields/none.qwvx", {} },
		{ "fields/base.qwvx", { "E:Failed generating texels" } },
		{ "fields/huge.qwvx", { "E:[VectorField] invalid grid size: 1024*1024*1024, maximum supported vector-field size is 512*512*512" } },
	};
	for (const SCase &c : cases)
	{
		// Every case starts with an older output in place. A production that fails has to remove
		// it, or a stale field would pass for the result of the current source.
		WriteFile(output, "older");
		CMessageStream	messages;
		// Called directly with a default configuration, so the messages are the oven's own,
		// without what the rest of the road might add.
		EXPECT_FALSE(m_Oven->ProduceVectorField(CString(c.m_Source), CString(output.c_str()), config, messages)) << c.m_Source;
		EXPECT_EQ(Messages(messages), c.m_Messages) << c.m_Source;
		EXPECT_FALSE(FileExists(output)) << c.m_Source;
	}
	// Along the road, the bake fails.
	CMessageStream	messages;
	EXPECT_FALSE(m_World.Bake("fields/broken.fga", messages));
	EXPECT_FALSE(FileExists(m_World.OutPath("A", "fields/broken.qwvf")));
}
