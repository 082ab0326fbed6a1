// Array conversions: every vector path against a plain per-element reference
// (aligned or not, strides 12 and 16, counts 0 to 9), exact round trips,
// untouched fourth components, half floats by their bits, signed-normalised
// bytes, quaternions, and the cases that change nothing.
#include "frame_test_utils.h"

#include <cstring>
#include <random>
#include <vector>

using namespace Flarewisp;
using GeTest::CFrameTest;

namespace
{
	const ECoordinateFrame	kAllFrames[] = { Right_Handed_Y_Up, Right_Handed_Z_Up, Left_Handed_Y_Up, Left_Handed_Z_Up, User_Frame_0, User_Frame_1 };

	// A 16-byte aligned byte buffer with a chosen misalignment.
	struct SBuffer
	{
		// Owns the bytes that m_Data points into. A copy of the struct would still point into the
		// storage of the first one, so keep these as plain locals.
		std::vector<u8>	m_Storage;
		u8				*m_Data;

		// The 32 spare bytes cover up to 15 lost to rounding plus the offset, at most 8 in these
		// tests. They also keep the storage non-empty when bytes is 0.
		SBuffer(u32 bytes, u32 offset) : m_Storage(bytes + 32)
		{
			// Adding 15 and clearing the low four bits rounds up to a multiple of 16: an address
			// ending in 0x04 moves to 0x10, one ending in 0x10 stays. The offset added next then
			// sets the exact misalignment.
			const ureg	base = (reinterpret_cast<ureg>(m_Storage.data()) + 15) & ~ureg(15);
			m_Data = reinterpret_cast<u8*>(base) + offset;
		}
	};

	// Values travel as raw words rather than floats, so random bytes that happen to form a NaN
	// keep their bits.
	u32		ReadU32(const u8 *p) { u32 v; memcpy(&v, p, 4); return v; }
	void	WriteU32(u8 *p, u32 v) { memcpy(p, &v, 4); }

	// Output k is input |S[k]| - 1 with its sign bit flipped when S[k] < 0.
	void	ReferenceTranspose(ECoordinateFrame from, ECoordinateFrame to, u8 *data, u32 count, u32 stride, bool ignoreSigns)
	{
		if (from == to)
			return;
		// The signed swizzle is fetched even when signs are ignored; the flag then just suppresses
		// the flip below.
		const CInt3	s = CCoordinateFrame::TransitionSwizzle(from, to, false);
		for (u32 i = 0; i < count; ++i)
		{
			// Widened before multiplying so that the byte offset cannot wrap in 32 bits.
			u8	*p = data + u64(i) * stride;
			// The three inputs are read before any write because the conversion is in place. With
			// (1, -3, 2), writing the new y first would destroy the old y that the new z needs.
			const u32	in[3] = { ReadU32(p), ReadU32(p + 4), ReadU32(p + 8) };
			for (u32 k = 0; k < 3; ++k)
				WriteU32(p + 4 * k, in[std::abs(s[k]) - 1] ^ (s[k] < 0 && !ignoreSigns ? 0x80000000u : 0u));
		}
	}

	void	RandomBytes(std::mt19937 &rng, u8 *p, u32 n) { for (u32 i = 0; i < n; ++i) p[i] = u8(rng()); }
}

TEST_F(CFrameTest, TripletPathsMatchTheReference)
{
	// A fixed seed makes a failing combination repeatable.
	std::mt19937	rng(11);
	// The mappings become (-3, 1, 2) and (2, -3, -1): cyclic orders with negations, which no
	// built-in pair produces.
	CCoordinateFrame::SetUserFrame(User_Frame_0, Axis_Up, Axis_Backward, Axis_Left);
	CCoordinateFrame::SetUserFrame(User_Frame_1, Axis_Forward, Axis_Right, Axis_Down);
	// Stride 12 is packed, 16 leaves one spare word and 20 leaves two, and offset 0 is the aligned
	// case. Counts up to 9 cover whole groups of four or eight as well as the leftovers.
	for (u32 stride : { 12u, 16u, 20u })
		for (u32 offset : { 0u, 4u, 8u })
			for (u32 count = 0; count <= 9; ++count)
				for (ECoordinateFrame from : kAllFrames)
					for (ECoordinateFrame to : kAllFrames)
						for (bool ignoreSigns : { false, true })
						{
							// The 16 bytes after the last element are compared too, so a write
							// past the end shows up, as does one into the gap between elements.
							const u32	bytes = count * stride + 16;
							SBuffer		a(bytes, offset), b(bytes, offset);
							RandomBytes(rng, a.m_Data, bytes);
							// Both buffers start with equal bytes, so any difference left
							// afterwards comes from the conversion.
							memcpy(b.m_Data, a.m_Data, bytes);
							CCoordinateFrame::TransposeFrame(from, to, TStridedMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(a.m_Data), count, stride), ignoreSigns);
							ReferenceTranspose(from, to, b.m_Data, count, stride, ignoreSigns);
							ASSERT_EQ(memcmp(a.m_Data, b.m_Data, bytes), 0) << "stride " << stride << " offset " << offset << " count " << count << " " << from << " -> " << to;
						}
}

TEST_F(CFrameTest, PackedFloatsRoundTripExactly)
{
	std::mt19937	rng(3);
	for (u32 offset : { 0u, 4u })
		for (u32 elements = 0; elements <= 9; ++elements)
		{
			SBuffer	a(elements * 12, offset), ref(elements * 12, offset);
			RandomBytes(rng, a.m_Data, elements * 12);
			memcpy(ref.m_Data, a.m_Data, elements * 12);
			// The length counts floats, three to an element, not elements.
			const TMemoryView<float>	view(reinterpret_cast<float*>(a.m_Data), elements * 3);
			CCoordinateFrame::TransposeFrameFp32(Right_Handed_Y_Up, Right_Handed_Z_Up, view);
			SBuffer	expected(elements * 12, offset);
			memcpy(expected.m_Data, ref.m_Data, elements * 12);
			ReferenceTranspose(Right_Handed_Y_Up, Right_Handed_Z_Up, expected.m_Data, elements, 12, false);
			ASSERT_EQ(memcmp(a.m_Data, expected.m_Data, elements * 12), 0) << elements;
			// Going back must restore the random bytes bit for bit, NaN patterns included, because
			// both directions just move words and flip sign bits.
			CCoordinateFrame::TransposeFrameFp32(Right_Handed_Z_Up, Right_Handed_Y_Up, view);
			ASSERT_EQ(memcmp(a.m_Data, ref.m_Data, elements * 12), 0) << elements;
		}

	float	v[3] = { 1, 2, 3 };
	CCoordinateFrame::TransposeFrameFp32(Right_Handed_Y_Up, Right_Handed_Z_Up, TMemoryView<float>(v, 3), true);
	EXPECT_TRUE(v[0] == 1 && v[1] == 3 && v[2] == 2);

	// Ten is not a multiple of three. The whole array must stay as it was, including the three
	// complete triplets at its start.
	float	ten[10] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
	CCoordinateFrame::TransposeFrameFp32(Right_Handed_Y_Up, Right_Handed_Z_Up, TMemoryView<float>(ten, 10));
	for (u32 i = 0; i < 10; ++i)
		EXPECT_EQ(ten[i], float(i + 1));
}

TEST_F(CFrameTest, Float4StreamsKeepTheirFourthComponent)
{
	// The fourth values are distinct and negative, so one that moved to another element or lost
	// its sign would be noticed. Element 1 goes from (1, 1.5, 1.25, -101) to (1, -1.25, 1.5,
	// -101).
	std::vector<CFloat4>	v(7);
	for (u32 i = 0; i < 7; ++i)
		v[i] = CFloat4(float(i), float(i) + 0.5f, float(i) + 0.25f, -100.0f - float(i));
	CCoordinateFrame::TransposeFrame(Right_Handed_Y_Up, Right_Handed_Z_Up, TStridedMemoryView<CFloat4>(v.data(), 7, 16));
	for (u32 i = 0; i < 7; ++i)
		EXPECT_EQ(v[i], CFloat4(float(i), -(float(i) + 0.25f), float(i) + 0.5f, -100.0f - float(i)));

	// Stride 0: one element standing for every index, converted once.
	CFloat3	one(1, 2, 3);
	CCoordinateFrame::TransposeFrame(Right_Handed_Y_Up, Right_Handed_Z_Up, TStridedMemoryView<CFloat3>(&one, 5, 0));
	EXPECT_EQ(one, CFloat3(1, -3, 2));
}

TEST_F(CFrameTest, HalfFloatsMoveAndFlipSignBitsOnly)
{
	std::mt19937	rng(5);
	for (u32 elements = 0; elements <= 20; ++elements)
		for (ECoordinateFrame to : { Right_Handed_Z_Up, Left_Handed_Y_Up, Left_Handed_Z_Up })
		{
			// One extra value at the front shifts the data by two bytes and serves as a guard that
			// must survive.
			std::vector<u16>	h(elements * 3 + 1), ref;
			for (u16 &x : h)
				x = u16(rng());
			ref = h;
			// Misaligned on purpose: one half in.
			CCoordinateFrame::TransposeFrameFp16(Right_Handed_Y_Up, to, TMemoryView<u16>(h.data() + 1, elements * 3));
			// The three destinations differ in kind: one swaps y and z with a flip, one flips z in
			// place, one swaps without a flip.
			const CInt3	s = CCoordinateFrame::TransitionSwizzle(Right_Handed_Y_Up, to, false);
			for (u32 e = 0; e < elements; ++e)
				for (u32 k = 0; k < 3; ++k)
				{
					// The leading 1 skips the guard value. The flip is an XOR of the top bit, so
					// infinities and NaNs need no special case.
					const u16	want = u16(ref[1 + e * 3 + std::abs(s[k]) - 1] ^ (s[k] < 0 ? 0x8000u : 0u));
					ASSERT_EQ(h[1 + e * 3 + k], want) << elements << " " << to;
				}
			ASSERT_EQ(h[0], ref[0]);
		}

	// (x, y, z) from frame 0 to frame 1 is (x, -z, y).
	u16	xyz[3] = { 0x3C00, 0x4000, 0x4200 };
	// The old z, 0x4200, lands in y with its top bit set, which makes 0xC200.
	CCoordinateFrame::TransposeFrameFp16(Right_Handed_Y_Up, Right_Handed_Z_Up, TMemoryView<u16>(xyz, 3));
	EXPECT_EQ(xyz[0], 0x3C00);
	EXPECT_EQ(xyz[1], 0xC200);
	EXPECT_EQ(xyz[2], 0x4000);

	u16	ten[10] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
	CCoordinateFrame::TransposeFrameFp16(Right_Handed_Y_Up, Right_Handed_Z_Up, TMemoryView<u16>(ten, 10));
	for (u32 i = 0; i < 10; ++i)
		EXPECT_EQ(ten[i], i + 1);
}

TEST_F(CFrameTest, SignedNormalisedBytes)
{
	// 1..255 stand for -1..1 in steps of 1/127; a negation is exact.
	std::vector<u8>	bytes;
	// Starts at 1 because 0 has no exact negation; it is checked on its own further down.
	for (u32 b = 1; b < 256; ++b)
		bytes.push_back(u8(b));
	// The 255 values already divide by three, so nothing is added now; the padding would keep the
	// length valid if the range changed. 128 stands for 0, which negates to itself.
	while (bytes.size() % 3 != 0)
		bytes.push_back(128);
	const std::vector<u8>	original = bytes;
	const TMemoryView<u8>	view(bytes.data(), u32(bytes.size()));
	CCoordinateFrame::TransposeFrameU8SN(Right_Handed_Y_Up, Right_Handed_Z_Up, view);
	for (u32 e = 0; e < original.size() / 3; ++e)
	{
		const u8	*in = &original[e * 3];
		const u8	*out = &bytes[e * 3];
		ASSERT_EQ(out[0], in[0]);
		// Values are centred on 128, so negating b gives 256 - b: 1 becomes 255 and 255 becomes 1.
		// With b at least 1 the result fits in a byte.
		ASSERT_EQ(out[1], u8(256 - in[2]));
		ASSERT_EQ(out[2], in[1]);
	}
	CCoordinateFrame::TransposeFrameU8SN(Right_Handed_Z_Up, Right_Handed_Y_Up, view);
	EXPECT_EQ(bytes, original);

	// 0 lies below -1: negated it becomes the largest value.
	u8	low[3] = { 0, 0, 0 };
	// Here 256 - 0 would not fit in a byte, so the result is held at 255. That one value cannot
	// make the round trip, as 255 negates to 1.
	CCoordinateFrame::TransposeFrameU8SN(Right_Handed_Y_Up, Right_Handed_Z_Up, TMemoryView<u8>(low, 3));
	EXPECT_TRUE(low[0] == 0 && low[1] == 255 && low[2] == 0);

	// Not a multiple of three, so even the first complete triplet is left alone.
	u8	four[4] = { 1, 2, 3, 4 };
	CCoordinateFrame::TransposeFrameU8SN(Right_Handed_Y_Up, Right_Handed_Z_Up, TMemoryView<u8>(four, 4));
	EXPECT_TRUE(four[0] == 1 && four[1] == 2 && four[2] == 3 && four[3] == 4);
}

TEST_F(CFrameTest, QuaternionArrays)
{
	std::vector<CQuaternion>	q;
	// These need not be unit length, as the conversion never normalises.
	for (u32 i = 0; i < 5; ++i)
		q.push_back(CQuaternion(0.1f * i, 0.2f, -0.3f, 0.9f));
	std::vector<CQuaternion>	original = q;
	CCoordinateFrame::TransposeQuaternions(Right_Handed_Y_Up, Left_Handed_Y_Up, TStridedMemoryView<CQuaternion>(q.data(), 5, 16));
	for (u32 i = 0; i < 5; ++i)
	{
		// The single-value conversion serves as the reference, so the array path must match it
		// exactly, including the negated w between frames of opposite handedness.
		const CQuaternion	want = CCoordinateFrame::TransposeQuaternion(Right_Handed_Y_Up, Left_Handed_Y_Up, original[i]);
		EXPECT_TRUE(q[i].ToVector() == want.ToVector());
		EXPECT_EQ(q[i].w(), -0.9f);
	}

	// Records wider than a quaternion keep their other bytes.
	struct SKey { CQuaternion m_Q; float m_Time; };
	SKey	keys[3] = { { CQuaternion(1, 2, 3, 4), 7.0f }, { CQuaternion(5, 6, 7, 8), 8.0f }, { CQuaternion(9, 10, 11, 12), 9.0f } };
	// The stride is the record size, so each step skips m_Time, and the view has to start at the
	// first quaternion.
	CCoordinateFrame::TransposeQuaternions(Right_Handed_Y_Up, Right_Handed_Z_Up, TStridedMemoryView<CQuaternion>(&keys[0].m_Q, 3, sizeof(SKey)));
	// Both frames are right-handed, so w stays 8 while (5, 6, 7) becomes (5, -7, 6).
	EXPECT_TRUE(keys[1].m_Q.ToVector() == CFloat4(5, -7, 6, 8));
	EXPECT_EQ(keys[2].m_Time, 9.0f);
}

TEST_F(CFrameTest, ConversionsThatChangeNothing)
{
	// The two ids differ but their axes are equal, so a shortcut that compares ids does not apply
	// and the swizzle itself comes out as (1, 2, 3).
	CCoordinateFrame::SetUserFrame(User_Frame_0, Axis_Right, Axis_Forward, Axis_Up);
	CCoordinateFrame::SetUserFrame(User_Frame_1, Axis_Right, Axis_Forward, Axis_Up);
	float	f[6] = { 1, 2, 3, 4, 5, 6 };
	u16		h[6] = { 1, 2, 3, 4, 5, 6 };
	CCoordinateFrame::TransposeFrame(User_Frame_0, User_Frame_1, TStridedMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(f), 2, 12));
	CCoordinateFrame::TransposeFrameFp32(User_Frame_0, User_Frame_1, TMemoryView<float>(f, 6));
	CCoordinateFrame::TransposeFrameFp16(User_Frame_0, User_Frame_1, TMemoryView<u16>(h, 6));
	for (u32 i = 0; i < 6; ++i)
	{
		EXPECT_EQ(f[i], float(i + 1));
		EXPECT_EQ(h[i], i + 1);
	}
	CCoordinateFrame::TransposeFrame(Right_Handed_Z_Up, Right_Handed_Z_Up, TStridedMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(f), 2, 12));
	// A null view must be left alone even though its count is 2.
	CCoordinateFrame::TransposeFrame(Right_Handed_Y_Up, Right_Handed_Z_Up, TStridedMemoryView<CFloat3>(nullptr, 2, 12));
	EXPECT_EQ(f[1], 2.0f);

	// The axis-system forms: the same results as frame ids, nothing for invalid axes.
	float	g[6] = { 1, 2, 3, 4, 5, 6 };
	const SAxisSystem	rub = CCoordinateFrame::AxisSystemOf(Right_Handed_Y_Up);
	const SAxisSystem	rfu = CCoordinateFrame::AxisSystemOf(Right_Handed_Z_Up);
	CCoordinateFrame::TransposeFrameFp32(rub, rfu, TMemoryView<float>(g, 6));
	// Relies on f still holding 1 to 6 after the calls above, the same start as g, so the two
	// results can be compared byte for byte.
	CCoordinateFrame::TransposeFrameFp32(Right_Handed_Y_Up, Right_Handed_Z_Up, TMemoryView<float>(f, 6));
	EXPECT_EQ(memcmp(f, g, sizeof(f)), 0);
	// Up and Down lie on one line, so the source is invalid. g must keep its converted values and
	// still equal f.
	CCoordinateFrame::TransposeFrameFp32(SAxisSystem(Axis_Up, Axis_Down, Axis_Left), rfu, TMemoryView<float>(g, 6));
	EXPECT_EQ(memcmp(f, g, sizeof(f)), 0);
}
