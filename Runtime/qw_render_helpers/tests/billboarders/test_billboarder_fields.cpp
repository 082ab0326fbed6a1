// Additional fields: every element size and vertex count on its fast routes
// (virtual, streamed, shrunk) and on the fallback, against the plain
// expansion; the fallback reports, the refused size and the scope names.
#include "billboarder_test_utils.h"

#include <algorithm>

using namespace Flarewisp;
using namespace RhTest;

namespace
{
	enum ELayout : u32
	{
		Layout_Fast,		// stride = element size, aligned
		Layout_Strided,		// 4 more bytes per vertex
		Layout_Unaligned,	// dense, 4 bytes off the line
	};

	struct SField
	{
		u32		m_Size;
		// Vertices per particle: each written value is repeated in this many consecutive vertices.
		u32		m_Vpp;
		// The source has stride 0, so all particles share the first value.
		bool	m_Virtual;
		bool	m_Shrunk;
		ELayout	m_Layout;
		u32		m_Particles;
	};

	// Value of particle i, byte k.
	u8		ValueByte(u32 i, u32 k) { return u8(17 * i + k + 1); }

	// Runs one fill and checks each vertex against the plain expansion: the
	// written particles' values, each copied into its vertices, packed; bytes
	// between elements untouched.
	void	CheckField(const SField &f)
	{
		SCOPED_TRACE(testing::Message() << f.m_Size << " bytes, " << f.m_Vpp << " VPP" << (f.m_Virtual ? ", virtual" : "") << (f.m_Shrunk ? ", shrunk" : "")
					 << ", layout " << f.m_Layout << ", " << f.m_Particles << " particles");
		std::vector<u8>	src(f.m_Size * f.m_Particles);
		// The bytes 17 i + k + 1 stay distinct over all particles and offsets used here: k is
		// below 16 and i at most 8, so the largest is 152 and nothing wraps in a u8.
		for (u32 i = 0; i < f.m_Particles; ++i)
			for (u32 k = 0; k < f.m_Size; ++k)
				src[i * f.m_Size + k] = ValueByte(f.m_Virtual ? 0 : i, k);
		std::vector<u8>	enabled(f.m_Particles, 1);
		// For each particle that reaches the output, the index its value comes from, which is 0
		// throughout for a virtual source.
		std::vector<u32>	written;
		for (u32 i = 0; i < f.m_Particles; ++i)
		{
			// Disables particles 1, 4 and 7. Of nine particles, 0, 2, 3, 5, 6 and 8 remain, which
			// gives 18 vertices at three per particle.
			if (f.m_Shrunk)
				enabled[i] = u8(i % 3 != 1);
			if (enabled[i] != 0)
				written.push_back(f.m_Virtual ? 0 : i);
		}
		const u32	vertices = u32(written.size()) * f.m_Vpp;
		const u32	stride = f.m_Size + (f.m_Layout == Layout_Strided ? 4 : 0);
		// The 16 extra bytes are a guard behind the last vertex; the final check requires them
		// untouched.
		CBytes		dst(vertices * stride + 16, f.m_Layout == Layout_Unaligned ? 4 : 0);
		const SStridedMemoryViewRawStorage	dstView{ dst.Data(), vertices, stride };
		const SStridedMemoryViewRawStorage	srcView{ src.data(), f.m_Particles, f.m_Virtual ? 0 : f.m_Size };
		const TStridedMemoryView<const u8>	enabledView = f.m_Shrunk ? TStridedMemoryView<const u8>(enabled.data(), f.m_Particles) : TStridedMemoryView<const u8>();
		CBillboarder::FillAdditionalType(dstView, srcView, f.m_Size, enabledView, f.m_Vpp);
		for (u32 v = 0; v < vertices; ++v)
		{
			// With three vertices per particle, vertex 7 belongs to written[7 / 3] = written[2].
			// In a shrunk streamed run that is particle 3, whose first byte is 52. A failed ASSERT
			// leaves only this helper, so the caller goes on to its next case.
			for (u32 k = 0; k < f.m_Size; ++k)
				ASSERT_EQ(dst.Data()[v * stride + k], ValueByte(written[v / f.m_Vpp], k)) << "vertex " << v << " byte " << k;
			// Covers the four gap bytes of a strided layout; for dense layouts the range is empty.
			ASSERT_TRUE(dst.Untouched(v * stride + f.m_Size, (v + 1) * stride)) << v;
		}
		EXPECT_TRUE(dst.Untouched(vertices * stride, vertices * stride + 16));
	}
}

TEST(BillboarderFields, EverySizeVertexCountAndRoute)
{
	// 432 combinations in all, each one a separate CheckField call with its own buffers.
	for (u32 size : { 4u, 8u, 12u, 16u })
		for (u32 vpp : { 3u, 4u, 6u })
			for (bool isVirtual : { false, true })
				for (bool shrunk : { false, true })
					for (ELayout layout : { Layout_Fast, Layout_Strided, Layout_Unaligned })
						for (u32 particles : { 1u, 7u, 9u })		// steps of 4 (or 2) particles and a tail
							CheckField(SField{ size, vpp, isVirtual, shrunk, layout, particles });
}

TEST(BillboarderFields, FallbackReportsAndScopes)
{
	struct SCase
	{
		u32			m_Size;
		u32			m_Vpp;
		ELayout		m_Layout;
		bool		m_Virtual;
		const char	*m_Scope;
		const char	*m_Message;		// null: no report
		u32			m_Line;
	};
	// Falling back and reporting are separate: the strided 4-byte field falls back without a
	// report, while the 12-byte field falls back and reports even on the dense, aligned layout.
	const SCase	cases[] =
	{
		{ 4, 4, Layout_Fast, false, "_FillAdditionalField32Bits 4VPP, src is streamed", nullptr, 0 },
		{ 16, 6, Layout_Fast, true, "_FillAdditionalField128Bits 6VPP, src is virtual stream", nullptr, 0 },
		{ 16, 3, Layout_Fast, false, "_FillAdditionalField128Bits 3VPP, src is streamed", nullptr, 0 },
		{ 4, 3, Layout_Strided, false, "_FillAdditionalField32Bits fallback to default implementation", nullptr, 0 },
		{ 8, 6, Layout_Strided, false, "_FillAdditionalField64Bits fallback to default implementation", "_FillAdditionalField64Bits: suboptimal path", 2239 },
		{ 12, 3, Layout_Fast, false, "_FillAdditionalField96Bits fallback to default implementation", "_FillAdditionalField96Bits: suboptimal path", 2434 },
		{ 16, 4, Layout_Unaligned, false, "_FillAdditionalField128Bits fallback to default implementation", "_FillAdditionalField128Bits: suboptimal path", 2637 },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Scope);
		ClearSlowPaths();
		// Declared inside the loop so that it records only this case's scopes.
		CScopeRecorder	scopes;
		CheckField(SField{ c.m_Size, c.m_Vpp, c.m_Virtual, false, c.m_Layout, 5 });
		// The repeat must enter the scope a second time but only raise the count of the existing
		// report to 2.
		CheckField(SField{ c.m_Size, c.m_Vpp, c.m_Virtual, false, c.m_Layout, 5 });
		EXPECT_EQ(scopes.Entered("_FillAdditionalField"), std::vector<std::string>(2, c.m_Scope));
		EXPECT_EQ(SlowPaths(), OneSlowPathOrNone(StandardKey(c.m_Line), c.m_Message, 2));
	}
	ClearSlowPaths();

	// A shrunk fill has its own scope name. Of five particles, 1 and 4 are disabled, so three are
	// written.
	CScopeRecorder	scopes;
	CheckField(SField{ 4, 3, false, true, Layout_Fast, 5 });
	EXPECT_EQ(scopes.Entered("_FillAdditionalField"), std::vector<std::string>{ "_FillAdditionalField32Bits 3VPP, src is streamed and shrunk" });
}

TEST(BillboarderFields, SlotUsesTheObjectsVertexCountAndRefusesOtherSizes)
{
	// The slot takes no vertex count from the caller, so the four vertices per value checked below
	// come from the quad object.
	PBillboarder	b = Make(BillboardMode_ViewAlignedQuad);
	const u32		values[2] = { 7, 9 };
	CBytes			dst(8 * 4 + 8);
	b->FillAdditionalField(SStridedMemoryViewRawStorage{ dst.Data(), 8, 4 }, SStridedMemoryViewRawStorage{ const_cast<u32*>(values), 2, 4 }, 4, {});
	for (u32 v = 0; v < 8; ++v)
		EXPECT_EQ(dst.At<u32>(4 * v), values[v / 4]);

	CBytes			untouched(64);
	// Created after the valid fill, so it holds only what the refused size raises.
	CAssertCapture	capture;
	b->FillAdditionalField(SStridedMemoryViewRawStorage{ untouched.Data(), 8, 6 }, SStridedMemoryViewRawStorage{ const_cast<u32*>(values), 2, 6 }, 6, {});
	ASSERT_EQ(capture.Asserts().size(), 1u);
	EXPECT_EQ(capture.Asserts()[0].m_Message, "Unsupported type");
	EXPECT_EQ(capture.Asserts()[0].m_Failed, "false");
	EXPECT_EQ(capture.Asserts()[0].m_Line, 1870u);
	EXPECT_EQ(capture.Asserts()[0].m_Function, "static void Flarewisp::CBillboarder::FillAdditionalType(const Flarewisp::SStridedMemoryViewRawStorage&, "
		"const Flarewisp::SStridedMemoryViewRawStorage&, Flarewisp::u32, const Flarewisp::TStridedMemoryView<const unsigned char>&, Flarewisp::u32)");
	// A refused size must leave the destination as it was, not partly filled.
	EXPECT_TRUE(untouched.Untouched(0, 64));
}
