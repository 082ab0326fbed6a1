// Vector-field coordinate-frame conversion: cells mirrored and permuted with
// the vectors, bounds and value range turned, user frames described by the
// field's own axes, empty fields, and the global-frame notification order.
#include "ps_resource_vector_field.h"
#include "ps_samplers_vectorfield.h"

#include "kr_half_float.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{
	using namespace Flarewisp;

	// Captures the global frame when constructed and puts it back when destroyed, so a test that
	// changes this shared state leaves it as found even when it returns early.
	struct SGlobalFrameScope
	{
		ECoordinateFrame	m_Saved = CCoordinateFrame::GlobalFrame();
		~SGlobalFrameScope() { CCoordinateFrame::SetGlobalFrame(m_Saved); }
	};

	// A field in frame 0 whose component c of cell i is code(i, c), stored in
	// the format.
	PVectorField	MakeField(u32 format, const CUint4 &dims, float (*code)(u32 cell, u32 component))
	{
		PVectorField	f = Mem::New<CVectorField>();
		// The saved frame with its axes is what every later conversion starts from.
		f->SetSavedFrame(Right_Handed_Y_Up, CCoordinateFrame::AxisSystemOf(Right_Handed_Y_Up));
		f->m_Format = format;
		f->m_Dimensions = dims;
		// The bounds are lopsided on each axis, so a swapped axis or a missed sign shows up in the
		// checks. The w range 0 to 7 must come through every conversion unchanged.
		f->m_BoundsMin = CFloat4(-1.0f, -2.0f, 0.5f, 0.0f);
		f->m_BoundsMax = CFloat4(3.0f, 4.0f, 2.5f, 7.0f);
		const u32	cells = dims.x() * dims.y() * dims.z() * dims.w();
		f->m_Data = VectorFieldKernels::AllocVoxelBuffer(3ull * cells * CVectorField::ComponentSize(format));
		u8	*d = f->m_Data->Data();
		for (u32 i = 0; i < cells; ++i)
			for (u32 c = 0; c < 3; ++c)
			{
				const float	v = code(i, c);
				switch (format)
				{
				case 0:		std::memcpy(d + (3 * i + c) * 4, &v, 4); break;
				case 1:		{ const u16 h = HalfFloat::FromFloat(v); std::memcpy(d + (3 * i + c) * 2, &h, 2); } break;
				// Bytes are biased by 128, so -50 is stored as 78 and 50 as 178. The code function
				// must therefore return whole numbers from -128 to 127 for this format.
				default:	d[3 * i + c] = u8(s32(v) + 128); break;
				}
			}
		return f;
	}

	float	Component(const CVectorField &f, u32 cell, u32 c)
	{
		const u8	*d = f.m_Data->Data();
		switch (f.m_Format)
		{
		case 0:		{ float v; std::memcpy(&v, d + (3 * cell + c) * 4, 4); return v; }
		case 1:		{ u16 h; std::memcpy(&h, d + (3 * cell + c) * 2, 2); return HalfFloat::ToFloat(h); }
		// Undoes only the bias and does not scale by 127, so the integers written by MakeField
		// come back exactly.
		default:	return float(s32(d[3 * cell + c]) - 128);
		}
	}

	// Small distinct integers that every format holds exactly (U8SN as b - 128).
	float	SmallCode(u32 cell, u32 c) { return float(s32((cell * 3 + c) % 101) - 50); }

	TEST(VectorFieldFrame, MirrorAlongZForEveryFormat)
	{
		const CUint4	dims(3u, 2u, 4u, 2u);
		for (u32 format = 0; format < 3; ++format)
		{
			PVectorField	f = MakeField(format, dims, SmallCode);
			// Conversion works in place, so a second identical field keeps the source values for
			// comparison.
			PVectorField	before = MakeField(format, dims, SmallCode);
			// The same frame changes nothing.
			ASSERT_TRUE(f->SetCoordinateFrame(Right_Handed_Y_Up));
			EXPECT_EQ(std::memcmp(f->m_Data->Data(), before->m_Data->Data(), f->m_Data->DataSize()), 0);
			// RUB to RUF: only z flips.
			ASSERT_TRUE(f->SetCoordinateFrame(Left_Handed_Y_Up));
			EXPECT_EQ(f->m_CoordinateFrame, Left_Handed_Y_Up);
			EXPECT_EQ(f->m_Dimensions, dims);
			// Negating z turns the range 0.5 to 2.5 into -2.5 to -0.5, so the old maximum supplies
			// the new minimum.
			EXPECT_EQ(f->m_BoundsMin, CFloat4(-1.0f, -2.0f, -2.5f, 0.0f));
			EXPECT_EQ(f->m_BoundsMax, CFloat4(3.0f, 4.0f, -0.5f, 7.0f));
			for (u32 fr = 0; fr < 2; ++fr)
				for (u32 z = 0; z < 4; ++z)
					for (u32 y = 0; y < 2; ++y)
						for (u32 x = 0; x < 3; ++x)
						{
							const u32	s = x + 3 * (y + 2 * (z + 4 * fr));
							// Slices are mirrored within their own time frame. With x = 1, y = 0,
							// z = 0 and fr = 1, source cell 25 lands in cell 43.
							const u32	d = x + 3 * (y + 2 * ((3 - z) + 4 * fr));
							EXPECT_EQ(Component(*f, d, 0), Component(*before, s, 0)) << format;
							EXPECT_EQ(Component(*f, d, 1), Component(*before, s, 1)) << format;
							// One z component here is zero (cell 16), and the float comparison
							// accepts either sign of zero for it.
							EXPECT_EQ(Component(*f, d, 2), -Component(*before, s, 2)) << format;
						}
			// And back restores every byte.
			ASSERT_TRUE(f->SetCoordinateFrame(Right_Handed_Y_Up));
			EXPECT_EQ(std::memcmp(f->m_Data->Data(), before->m_Data->Data(), f->m_Data->DataSize()), 0) << format;
		}
	}

	TEST(VectorFieldFrame, PermutationMovesEveryCellOnce)
	{
		// RUB to RFU: destination y is -z, destination z is y.
		PVectorField	f = MakeField(0, CUint4(4u, 8u, 16u, 1u), [](u32 cell, u32 c) { return c == 0 ? float(cell) : float(c); });
		// The y and z ranges differ, so both the exchange and the negation are visible: z from -3
		// to 4 becomes y from -4 to 3, while y from 2 to 5 moves to z unchanged.
		f->m_ValueMin = CFloat3(-1.0f, 2.0f, -3.0f);
		f->m_ValueMax = CFloat3(1.0f, 5.0f, 4.0f);
		// The range is set by hand and does not match the data, whose x values run from 0 to 511.
		// The checks below therefore pass only if the conversion turns the stored range instead of
		// measuring it again.
		f->m_HasValueRange = 1;
		ASSERT_TRUE(f->SetCoordinateFrame(Right_Handed_Z_Up));
		EXPECT_EQ(f->m_Dimensions, CUint4(4u, 16u, 8u, 1u));
		EXPECT_EQ(f->m_BoundsMin, CFloat4(-1.0f, -2.5f, -2.0f, 0.0f));
		EXPECT_EQ(f->m_BoundsMax, CFloat4(3.0f, -0.5f, 4.0f, 7.0f));
		EXPECT_EQ(f->m_ValueMin, CFloat3(-1.0f, -4.0f, 2.0f));
		EXPECT_EQ(f->m_ValueMax, CFloat3(1.0f, 3.0f, 5.0f));
		std::set<u32>	seen;
		for (u32 z = 0; z < 8; ++z)
			for (u32 y = 0; y < 16; ++y)
				for (u32 x = 0; x < 4; ++x)
				{
					const u32	d = x + 4 * (y + 16 * z);
					// The x component holds the index of the source cell, and this conversion
					// leaves x alone, so each cell tells where it came from.
					const u32	source = u32(Component(*f, d, 0));
					// Source cell (sx, sy, sz) lands at (sx, 15 - sz, sy).
					const u32	sx = source % 4, sy = (source / 4) % 8, sz = source / 32;
					EXPECT_EQ(x, sx);
					EXPECT_EQ(y, 15 - sz);
					EXPECT_EQ(z, sy);
					// Each source vector is (cell, 1, 2), so the turned one is (cell, -2, 1).
					EXPECT_EQ(Component(*f, d, 1), -2.0f);
					EXPECT_EQ(Component(*f, d, 2), 1.0f);
					seen.insert(source);
				}
		// The loop visits 4 * 16 * 8 = 512 destinations, so 512 distinct sources mean that none
		// was lost or copied twice.
		EXPECT_EQ(seen.size(), 512u);
	}

	TEST(VectorFieldFrame, UserFramesConvertFromTheFieldsOwnAxes)
	{
		const SAxisSystem	savedUser = CCoordinateFrame::AxisSystemOf(User_Frame_0);
		// The id is given axes other than those the field is saved with, so looking the axes up by
		// id would give a different result from using the field's own.
		CCoordinateFrame::SetUserFrame(User_Frame_0, Axis_Left, Axis_Up, Axis_Forward);
		const SAxisSystem	definition = CCoordinateFrame::AxisSystemOf(User_Frame_0);

		// Saved in "user frame 4" with the axes of RFU, while frame 4 means LUF.
		PVectorField	user = MakeField(0, CUint4(2u, 4u, 8u, 1u), SmallCode);
		// Both fields hold the same bytes and the same axes and differ only in frame id, so equal
		// results show that the axes decide the conversion.
		user->SetSavedFrame(User_Frame_0, CCoordinateFrame::AxisSystemOf(Right_Handed_Z_Up));
		PVectorField	rfu = MakeField(0, CUint4(2u, 4u, 8u, 1u), SmallCode);
		rfu->SetSavedFrame(Right_Handed_Z_Up, CCoordinateFrame::AxisSystemOf(Right_Handed_Z_Up));
		ASSERT_TRUE(user->SetCoordinateFrame(Right_Handed_Y_Up));
		ASSERT_TRUE(rfu->SetCoordinateFrame(Right_Handed_Y_Up));
		EXPECT_EQ(user->m_Dimensions, rfu->m_Dimensions);
		EXPECT_EQ(std::memcmp(user->m_Data->Data(), rfu->m_Data->Data(), rfu->m_Data->DataSize()), 0);
		EXPECT_TRUE(CCoordinateFrame::AxisSystemOf(User_Frame_0) == definition);
		// The saved axes outlive a conversion to a built-in frame.
		EXPECT_TRUE(user->m_FrameAxes == CCoordinateFrame::AxisSystemOf(Right_Handed_Z_Up));

		// Converted into frame 4, then out of it: from the axes it was put in.
		ASSERT_TRUE(user->SetCoordinateFrame(User_Frame_0));
		EXPECT_TRUE(user->DataAxes() == definition);
		ASSERT_TRUE(user->SetCoordinateFrame(Right_Handed_Y_Up));
		EXPECT_EQ(std::memcmp(user->m_Data->Data(), rfu->m_Data->Data(), rfu->m_Data->DataSize()), 0);

		// User frame definitions are shared by the whole process, so the earlier one is put back
		// for later tests.
		CCoordinateFrame::SetUserFrame(User_Frame_0, savedUser.m_Axes);
	}

	TEST(VectorFieldFrame, FieldsWithoutCellsChangeOnlyTheirDescription)
	{
		PVectorField	empty = Mem::New<CVectorField>();
		empty->SetSavedFrame(Right_Handed_Y_Up, CCoordinateFrame::AxisSystemOf(Right_Handed_Y_Up));
		empty->m_Dimensions = CUint4(2u, 4u, 8u, 1u);
		empty->m_BoundsMax = CFloat4(1.0f, 2.0f, 3.0f, 4.0f);
		ASSERT_TRUE(empty->SetCoordinateFrame(Right_Handed_Z_Up));
		EXPECT_EQ(empty->m_CoordinateFrame, Right_Handed_Z_Up);
		// With no buffer there is nothing to permute, so dimensions and bounds stay as set and
		// only the frame changes.
		EXPECT_EQ(empty->m_Dimensions, CUint4(2u, 4u, 8u, 1u));
		EXPECT_EQ(empty->m_BoundsMax, CFloat4(1.0f, 2.0f, 3.0f, 4.0f));

		// Data with a zero dimension: dimensions permuted and bounds turned.
		PVectorField	flat = MakeField(0, CUint4(2u, 4u, 8u, 1u), SmallCode);
		// The buffer still holds 64 cells, but the zero makes the cell count zero. That separates
		// this case from a missing buffer.
		flat->m_Dimensions = CUint4(2u, 0u, 8u, 1u);
		ASSERT_TRUE(flat->SetCoordinateFrame(Right_Handed_Z_Up));
		EXPECT_EQ(flat->m_Dimensions, CUint4(2u, 8u, 0u, 1u));
		EXPECT_EQ(flat->m_BoundsMin, CFloat4(-1.0f, -2.5f, -2.0f, 0.0f));
	}

	// Stores the field's frame at each call along with which notification it was, so one
	// comparison checks both the order and the state each listener sees.
	struct SListener
	{
		std::vector<std::pair<ECoordinateFrame, u32>>	m_Calls;		// (field frame, 0 before / 1 after)
		void	Before(CVectorField *f) { m_Calls.push_back({ f->m_CoordinateFrame, 0u }); }
		void	After(CVectorField *f) { m_Calls.push_back({ f->m_CoordinateFrame, 1u }); }
	};

	TEST(VectorFieldFrame, GlobalFrameChangeConvertsBetweenTheTwoNotifications)
	{
		SGlobalFrameScope	scope;
		CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
		PVectorField	f = MakeField(2, CUint4(2u, 2u, 2u, 1u), SmallCode);
		SListener	listener;
		f->m_OnCoordinateFrameChanging.Add(CVectorField::CListenerChain::Make<SListener, &SListener::Before>(&listener));
		f->m_OnCoordinateFrameChanged.Add(CVectorField::CListenerChain::Make<SListener, &SListener::After>(&listener));
		CCoordinateFrame::SetGlobalFrame(Left_Handed_Z_Up);
		// No resource handler holds this field, so the test converts it itself after changing the
		// global frame.
		Helpers::ConvertToGlobalFrame(*f);
		const std::vector<std::pair<ECoordinateFrame, u32>>	expected = { { Right_Handed_Y_Up, 0u }, { Left_Handed_Z_Up, 1u } };
		EXPECT_EQ(listener.m_Calls, expected);
		EXPECT_EQ(f->m_CoordinateFrame, Left_Handed_Z_Up);
	}

	TEST(VectorFieldFrame, ValueRangeOfNeutralBytes)
	{
		// Zero is stored as byte 128, which must decode to exactly 0 at both ends of the range.
		PVectorField	f = MakeField(2, CUint4(2u, 2u, 2u, 1u), [](u32, u32) { return 0.0f; });
		Helpers::GetVector3MinMax(*f);
		EXPECT_TRUE(f->m_HasValueRange);
		EXPECT_EQ(f->m_ValueMin, CFloat3(0.0f));
		EXPECT_EQ(f->m_ValueMax, CFloat3(0.0f));
		// The flag is still set from the first pass, so this shows that a field without data loses
		// its old range.
		f->m_Data = nullptr;
		Helpers::GetVector3MinMax(*f);
		EXPECT_FALSE(f->m_HasValueRange);
	}
}
