// The ".qwvf" reader: every failure with its message, the size limits, the
// saved coordinate frame and the on-load conversion, and the field's swap,
// copy and header probe.
#include "ps_resource_vector_field.h"
#include "ps_samplers_vectorfield.h"
#include "vector_field_file.h"
#include "hbo_fake_file_system.h"

#include "kr_message_stream.h"
#include "kr_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using QwVectorFieldTest::SFileHeader;

	// Serves as the file name in the fake file system and as the name that the reader quotes in
	// its messages.
	const char	kPath[] = "fields/wind.qwvf";

	// What one read leaves behind. The field is kept after a failure too, so that a test can check
	// that nothing was left in it. Each message is a pair of level and text; in the cases below
	// level 1 is a warning and level 2 the error that ends the read.
	struct SRead
	{
		bool			m_Ok = false;
		PVectorField	m_Field;
		std::vector<std::pair<s32, std::string>>	m_Messages;
	};

	// Reads `bytes` from memory into a new field. The result depends on the global frame at the
	// time of the call, because the reader converts to it, so callers set the frame first.
	SRead	Read(const std::string &bytes)
	{
		SRead	r;
		r.m_Field = Mem::New<CVectorField>();
		CMessageStream		messages;
		CConstMemoryStream	stream(bytes.data(), u32(bytes.size()));
		r.m_Ok = _ReadVectorField(stream, CString(kPath), *r.m_Field, &messages);
		for (u32 i = 0; i < messages.Count(); ++i)
			r.m_Messages.push_back({ messages[i].m_Level, messages[i].m_Text.Str() });
		return r;
	}

	// Restores the global frame a test changed.
	struct SGlobalFrameScope
	{
		// Saved when the object is constructed, so the scope must be declared before the first
		// SetGlobalFrame. The destructor also runs when an ASSERT leaves the test early, and later
		// tests find the old frame.
		ECoordinateFrame	m_Saved = CCoordinateFrame::GlobalFrame();
		~SGlobalFrameScope() { CCoordinateFrame::SetGlobalFrame(m_Saved); }
	};

	std::string	Quoted()
	{
		std::string	q(1, '"');
		q.append(kPath);
		q.push_back('"');
		return q;
	}

	TEST(VectorFieldFile, FailuresGiveTheirMessageAndLeaveTheFieldEmpty)
	{
		SGlobalFrameScope	frame;
		// The frame that a default header is saved in, so no conversion warning mixes with the
		// expected messages.
		CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
		struct SCase
		{
			const char	*m_Name;
			std::string	m_Bytes;
			std::vector<std::pair<s32, std::string>>	m_Messages;
		};
		const std::string	warnPow2 = "vector-field resource has non-power-of-two dimensions: ";
		std::vector<SCase>	cases;
		{
			SFileHeader	h;
			// The header takes 60 bytes; 59 is one too few.
			cases.push_back({ "truncated header", h.Bytes().substr(0, 59), { { 2, "corrupt vector-field resource: truncated header : " + Quoted() } } });
		}
		{
			SFileHeader	h;
			h.m_Magic[3] = 'X';
			cases.push_back({ "magic", h.Bytes(h.Payload()), { { 2, "invalid vector-field resource header" } } });
		}
		{
			SFileHeader	h;
			h.m_Version = 2;
			cases.push_back({ "version", h.Bytes(h.Payload()), { { 2, "unsupported vector-field resource version: 2, please rebake" } } });
		}
		{
			SFileHeader	h;
			// The error texts print x*y*z and then the frame count without a separator: 2*0*2 with
			// 0 frames reads "2*0*20". The warning about the dimensions comes first and stays in
			// the list although the read fails.
			h.m_Dims[1] = 0;
			h.m_Dims[3] = 0;
			cases.push_back({ "60 bytes, zero frames and a zero dimension", h.Bytes(),
							  { { 1, warnPow2 + "2*0*2 (performance warning)" }, { 2, "vector-field resource too small (2*0*20): " + Quoted() } } });
		}
		{
			SFileHeader	h;
			// 512 is 2^9, so the product is 2^27, the largest cell count accepted here. The read
			// gets past the limits and fails because no payload follows the header.
			h.m_Dims[0] = 512; h.m_Dims[1] = 512; h.m_Dims[2] = 512;	// 2^27 cells pass the size checks
			cases.push_back({ "2^27 cells", h.Bytes(), { { 2, "corrupt vector-field resource: truncated file: " + Quoted() } } });
		}
		{
			SFileHeader	h;
			// One cell above the limit, and not a power of two, hence the extra warning.
			h.m_Dims[0] = 134217729; h.m_Dims[1] = 1; h.m_Dims[2] = 1;
			cases.push_back({ "2^27 + 1 cells", h.Bytes(),
							  { { 1, warnPow2 + "134217729*1*1 (performance warning)" }, { 2, "vector-field resource too big (134217729*1*11): " + Quoted() } } });
		}
		{
			SFileHeader	h;
			// 11 is the smallest frame count that does it: 3 * 2^27 * 10 = 4026531840 still fits
			// into 32 bits, 3 * 2^27 * 11 = 4429185024 does not. No warning is expected, as the
			// power-of-two check leaves out the frame count.
			h.m_Dims[0] = 512; h.m_Dims[1] = 512; h.m_Dims[2] = 512; h.m_Dims[3] = 11;	// 3·count above 2^32
			cases.push_back({ "components beyond 32 bits", h.Bytes(), { { 2, "vector-field resource too big (512*512*51211): " + Quoted() } } });
		}
		{
			SFileHeader	h;
			// A wrapped product of 1 would pass as a single tiny cell, so the limit must hold for
			// the true product. The texts print the dimensions as signed numbers, which shows
			// 0xFFFFFFFF as -1.
			h.m_Dims[0] = 0xFFFFFFFFu; h.m_Dims[1] = 0xFFFFFFFFu; h.m_Dims[2] = 0xFFFFFFFFu; h.m_Dims[3] = 0xFFFFFFFFu;	// wraps to 1 in 32 bits
			cases.push_back({ "dimensions whose 32-bit product wraps", h.Bytes(),
							  { { 1, warnPow2 + "-1*-1*-1 (performance warning)" }, { 2, "vector-field resource too big (-1*-1*-1-1): " + Quoted() } } });
		}
		{
			SFileHeader	h;
			// Formats 0, 1 and 2 can be read; 3 is the first beyond them and ends in an allocation
			// of 0 Kb.
			h.m_Format = 3;
			cases.push_back({ "format 3", h.Bytes(std::string(64, 'x')), { { 2, "vector-field allocation failed: 0 Kb, file " + Quoted() } } });
		}
		{
			SFileHeader	h;
			const std::string	payload = h.Payload();
			cases.push_back({ "one byte short", h.Bytes(payload.substr(0, payload.size() - 1)), { { 2, "corrupt vector-field resource: truncated file: " + Quoted() } } });
		}
		// An axis code packs three ids as base-6 digits, so 6 * 6 * 6 = 216 is the first value out
		// of range and 255 the last a byte can hold. 150 = 0 + 6 * 1 + 36 * 4 is in range, but its
		// ids 0, 1, 4 form no valid system. Frame code 7 makes the reader use the axis code.
		for (u32 code : { 150u, 216u, 255u })
		{
			SFileHeader	h;
			h.m_FrameCode = 7;
			h.m_AxisCode = u8(code);
			cases.push_back({ "axis code", h.Bytes(h.Payload()), { { 2, "corrupt vector-field resource: invalid coordinate-system code: 7-" + std::to_string(code) } } });
		}
		for (const SCase &c : cases)
		{
			const SRead	r = Read(c.m_Bytes);
			EXPECT_FALSE(r.m_Ok) << c.m_Name;
			// Also holds for errors found after the dimensions were read: a failed read leaves no
			// data and no size in the field. Comparing the whole message list fixes the order of
			// the messages as well.
			EXPECT_TRUE(r.m_Field->Empty()) << c.m_Name;
			EXPECT_EQ(r.m_Field->m_Dimensions.x(), 0u) << c.m_Name;
			EXPECT_EQ(r.m_Messages, c.m_Messages) << c.m_Name;
		}
	}

	TEST(VectorFieldFile, ReadsTheGridAndItsSavedFrame)
	{
		SGlobalFrameScope	frame;
		CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
		struct SCase { u8 m_Format, m_FrameCode, m_AxisCode; ECoordinateFrame m_Frame; };
		// Axis code 163: ids 1, 3, 4, the global frame's axes: no conversion.
		const SCase	cases[] = { { 0, 0, 0, Right_Handed_Y_Up }, { 1, 0, 77, Right_Handed_Y_Up }, { 2, 7, 163, User_Frame_0 }, { 0, 4, 163, User_Frame_0 } };
		// The four rows cover the three formats and both kinds of frame code. Frame code 0 ignores
		// the axis code, here 77, while 4 and 7 both give User_Frame_0 with the axes taken from
		// code 163.
		for (const SCase &c : cases)
		{
			SFileHeader	h;
			h.m_Format = c.m_Format;
			h.m_FrameCode = c.m_FrameCode;
			h.m_AxisCode = c.m_AxisCode;
			h.m_ValueScale = 2.5f;
			h.m_Dims[0] = 4; h.m_Dims[1] = 2; h.m_Dims[2] = 8; h.m_Dims[3] = 3;
			h.m_Min[0] = -1.0f; h.m_Max[2] = 9.0f; h.m_Max[3] = 4.0f;
			const std::string	payload = h.Payload();
			const SRead	r = Read(h.Bytes(payload));
			ASSERT_TRUE(r.m_Ok);
			EXPECT_TRUE(r.m_Messages.empty());
			const CVectorField	&f = *r.m_Field;
			ASSERT_FALSE(f.Empty());
			EXPECT_EQ(f.m_Format, c.m_Format);
			EXPECT_EQ(f.m_CoordinateFrame, c.m_Frame);
			EXPECT_TRUE(f.m_FrameAxes == SAxisSystem(Axis_Right, Axis_Up, Axis_Backward));
			EXPECT_EQ(f.m_ValueScale, 2.5f);
			EXPECT_EQ(f.m_Dimensions.x(), 4u);
			EXPECT_EQ(f.m_Dimensions.w(), 3u);
			EXPECT_EQ(f.m_BoundsMin.x(), -1.0f);
			EXPECT_EQ(f.m_BoundsMax.z(), 9.0f);
			EXPECT_EQ(f.m_BoundsMax.w(), 4.0f);
			// DataSize counts the payload alone. The buffer is longer: the loop below reads
			// kVoxelTailBytes past that size and expects zeros, which is within bounds only
			// because the reader allocates this tail.
			ASSERT_EQ(f.m_Data->DataSize(), payload.size());
			EXPECT_EQ(std::memcmp(f.m_Data->Data(), payload.data(), payload.size()), 0);
			// The low six bits of the address are 0 when the data is aligned to 64 bytes.
			EXPECT_EQ(reinterpret_cast<ureg>(f.m_Data->Data()) & 63u, 0u);
			for (u32 i = 0; i < VectorFieldKernels::kVoxelTailBytes; ++i)
				EXPECT_EQ(f.m_Data->Data()[payload.size() + i], 0u);
		}
	}

	TEST(VectorFieldFile, ConvertsOnLoadWhenTheGlobalFrameDiffers)
	{
		SGlobalFrameScope	frame;
		SFileHeader	h;
		// Three different sizes, so that exchanged axes show in the dimensions and in the cell
		// order.
		h.m_Dims[0] = 2; h.m_Dims[1] = 4; h.m_Dims[2] = 8; h.m_Dims[3] = 1;
		h.m_Min[2] = -3.0f; h.m_Max[2] = 5.0f;
		const std::string	bytes = h.Bytes(h.Payload());

		CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
		// Stays in the saved frame when the global frame changes below, and serves as the source
		// for the cell comparison.
		const SRead	same = Read(bytes);
		ASSERT_TRUE(same.m_Ok);
		EXPECT_TRUE(same.m_Messages.empty());

		CCoordinateFrame::SetGlobalFrame(Right_Handed_Z_Up);
		const SRead	turned = Read(bytes);
		ASSERT_TRUE(turned.m_Ok);
		ASSERT_EQ(turned.m_Messages.size(), 1u);
		EXPECT_EQ(turned.m_Messages[0].first, 1);
		EXPECT_EQ(turned.m_Messages[0].second, std::string("performance warning: performing coordinate-system conversion on-load for vector-field ") + Quoted() +
				  ": saved as \"Right handed Y-up (RUB)\", current axis-sytem is \"Right handed Z-up (RFU)\"");
		const CVectorField	&f = *turned.m_Field;
		EXPECT_EQ(f.m_CoordinateFrame, Right_Handed_Z_Up);
		// The conversion updates m_CoordinateFrame but leaves m_FrameAxes at the saved axes.
		EXPECT_TRUE(f.m_FrameAxes == SAxisSystem(Axis_Right, Axis_Up, Axis_Backward));
		// RUB to RFU: y' = -z, z' = y.
		EXPECT_EQ(f.m_Dimensions.y(), 8u);
		EXPECT_EQ(f.m_Dimensions.z(), 4u);
		// Negating z turns the range [-3, 5] into [-5, 3]: the old maximum becomes the new
		// minimum.
		EXPECT_EQ(f.m_BoundsMin.y(), -5.0f);
		EXPECT_EQ(f.m_BoundsMax.y(), 3.0f);
		// Cell (x, y, z) of the file is cell (x, 7 - z, y) now, its vector (v.x, -v.z, v.y).
		const float	*src = reinterpret_cast<const float*>(same.m_Field->m_Data->Data());
		const float	*dst = reinterpret_cast<const float*>(f.m_Data->Data());
		for (u32 z = 0; z < 8; ++z)
			for (u32 y = 0; y < 4; ++y)
				for (u32 x = 0; x < 2; ++x)
				{
					// Cell (1, 2, 3) of the file has index 1 + 2 * (2 + 4 * 3) = 29. It moves to
					// (1, 4, 2), index 1 + 2 * (4 + 8 * 2) = 41. The two components that just move
					// are compared bit by bit, the negated one by value.
					const u32	s = x + 2 * (y + 4 * z);
					const u32	d = x + 2 * ((7 - z) + 8 * y);
					EXPECT_EQ(std::memcmp(&dst[3 * d], &src[3 * s], 4), 0);
					EXPECT_EQ(dst[3 * d + 1], -src[3 * s + 2]);
					EXPECT_EQ(std::memcmp(&dst[3 * d + 2], &src[3 * s + 1], 4), 0);
				}

		// A user frame described by the file converts from its own axes.
		SFileHeader	user = h;
		user.m_FrameCode = 5;
		// 1 + 30 + 108 = 139. The global frame is still RFU, so the axes agree and no conversion
		// or warning follows, although the frame itself stays a user frame.
		user.m_AxisCode = u8(1 + 6 * 5 + 36 * 3);		// Right, Forward, Up: the axes of RFU
		const SRead	asRFU = Read(user.Bytes(user.Payload()));
		ASSERT_TRUE(asRFU.m_Ok);
		EXPECT_TRUE(asRFU.m_Messages.empty());
		EXPECT_EQ(asRFU.m_Field->m_CoordinateFrame, User_Frame_0);
	}

	TEST(VectorFieldFile, LoadsThroughTheFileSystem)
	{
		SGlobalFrameScope	frame;
		CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
		QwHboTest::CFakeFileSystem	fs;
		SFileHeader	h;
		fs.Put(kPath, h.Bytes(h.Payload()));
		PVectorField	field = Mem::New<CVectorField>();
		CMessageStream	messages;
		// An empty path and a missing file fail without a message; the return value is the sole
		// sign of it.
		EXPECT_FALSE(_LoadVectorField(&fs, SFilePackPath(nullptr, CString()), *field, &messages));
		EXPECT_FALSE(_LoadVectorField(&fs, SFilePackPath(nullptr, CString("fields/missing.qwvf")), *field, &messages));
		EXPECT_EQ(messages.Count(), 0u);
		EXPECT_TRUE(_LoadVectorField(&fs, SFilePackPath(nullptr, CString(kPath)), *field, &messages));
		EXPECT_FALSE(field->Empty());
		// Loads again into a field that already has data, this time without a message stream,
		// which is optional.
		EXPECT_TRUE(_LoadVectorField(&fs, SFilePackPath(nullptr, CString(kPath)), *field, nullptr));

		const std::string	bytes = fs.Get(kPath);
		// The probe is content with the 60 header bytes and needs no payload.
		CConstMemoryStream	probe(bytes.data(), 60);
		EXPECT_TRUE(CVectorField::ProbeHeader(probe));
		CConstMemoryStream	shortProbe(bytes.data(), 59);
		EXPECT_FALSE(CVectorField::ProbeHeader(shortProbe));
	}

	TEST(VectorFieldFile, SwapAndCopyMoveTheDataNotTheSavedAxes)
	{
		SGlobalFrameScope	frame;
		CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
		SFileHeader	h;
		h.m_FrameCode = 6;
		h.m_AxisCode = 163;
		SRead	r = Read(h.Bytes(h.Payload()));
		ASSERT_TRUE(r.m_Ok);
		PVectorField	fresh = Mem::New<CVectorField>();
		// Axes unlike those in the file, so that a Swap that exchanged m_FrameAxes too would be
		// noticed.
		fresh->m_FrameAxes = SAxisSystem(Axis_Left, Axis_Down, Axis_Forward);
		fresh->Swap(*r.m_Field);
		EXPECT_TRUE(r.m_Field->Empty());
		EXPECT_FALSE(fresh->Empty());
		EXPECT_EQ(fresh->m_CoordinateFrame, User_Frame_0);
		EXPECT_TRUE(fresh->m_FrameAxes == SAxisSystem(Axis_Left, Axis_Down, Axis_Forward));
		// DataAxes() goes with the swapped data and may therefore differ from m_FrameAxes of the
		// same field.
		EXPECT_TRUE(fresh->DataAxes() == SAxisSystem(Axis_Right, Axis_Up, Axis_Backward));
		PVectorField	copy = Mem::New<CVectorField>();
		EXPECT_TRUE(copy->CopyFrom(*fresh));
		// The copy shares the voxel buffer instead of duplicating it, so a write through one field
		// would show in the other.
		EXPECT_EQ(copy->m_Data.Get(), fresh->m_Data.Get());
		EXPECT_EQ(copy->m_Dimensions.x(), 2u);
	}
}
