// The tube ribbon's positions, normals, quad centres and tangents: every
// kernel at every count against the scalar model under both frame
// handednesses, the choice of kernel by the outputs present, splits of a
// request, the rings worked by hand, the tangent signs, the stored counts'
// edges, degenerate input, misaligned and short outputs, and parallel ranges.
#include "ribbon_axis_model.h"

#include "rh_ribbon_axis_billboarders.h"

using namespace Flarewisp;
using namespace RhTest;

namespace
{
	typedef CRibbonBillboarder_Tube_Axis<SDynamicSegmentCountAccessor>	CStoredTube;

	// The six kernels, in the order of their output sets.
	struct SKernel
	{
		bool		m_Centers, m_Normals, m_Tangents;
		const char	*m_Name;
	};
	const SKernel	kKernels[6] =
	{
		{ false, false, false, "positions only" }, { false, true, false, "with normals" }, { true, false, false, "with centres" },
		{ true, true, false, "with centres and normals" }, { false, true, true, "with normals and tangents" }, { true, true, true, "with centres, normals and tangents" },
	};

	template<typename TAccessor>
	void	RunKernel(u32 kernel, const TAccessor &accessor, const SRibbonBillboardingArgs &args, u32 first, u32 count)
	{
		typedef CRibbonBillboarder_Tube_Axis<TAccessor>	C;
		typedef void	(*FKernel)(const TAccessor &, const SRibbonBillboardingArgs &, u32, u32);
		static constexpr FKernel	kTable[6] =
		{
			&C::_BillboardTube_PositionsOnly, &C::_BillboardTube_WithNormals, &C::_BillboardTube_WithCenters,
			&C::_BillboardTube_WithCentersNormals, &C::_BillboardTube_WithNormalsTangents, &C::_BillboardTube_WithCentersNormalsTangents,
		};
		kTable[kernel](accessor, args, first, count);
	}

	// Kernel `kernel` of the fixed count (3 to 8) or of the stored one.
	void	RunKernel(u32 kernel, u32 segments, bool stored, const SRibbonBillboardingArgs &args, u32 first, u32 count)
	{
		if (stored)
			return RunKernel(kernel, SDynamicSegmentCountAccessor(segments), args, first, count);
		switch (segments)
		{
		case 3: RunKernel(kernel, SStaticSegmentCountAccessor<3>(), args, first, count); break;
		case 4: RunKernel(kernel, SStaticSegmentCountAccessor<4>(), args, first, count); break;
		case 5: RunKernel(kernel, SStaticSegmentCountAccessor<5>(), args, first, count); break;
		case 6: RunKernel(kernel, SStaticSegmentCountAccessor<6>(), args, first, count); break;
		case 7: RunKernel(kernel, SStaticSegmentCountAccessor<7>(), args, first, count); break;
		default: RunKernel(kernel, SStaticSegmentCountAccessor<8>(), args, first, count); break;
		}
	}

	// The factory's billboarder for 3 to 8 segments, or the stored-count one.
	PRibbonBillboarder	Tube(u32 segments, bool stored)
	{
		if (stored)
			return PRibbonBillboarder(Mem::New<CStoredTube>(SDynamicSegmentCountAccessor(segments)));
		return MakeRibbon(RibbonMode_Tube, segments);
	}

	// Every output mapped.
	SRibbonSceneDesc	Desc(u32 segments)
	{
		SRibbonSceneDesc	desc;
		desc.m_VerticesPerParticle = 2 * segments + 2;
		desc.m_Normals = desc.m_Tangents = desc.m_TubeCenters = true;
		return desc;
	}

	// What the kernel of `k` writes equals the model, and it leaves the rest.
	void	ExpectModel(const CRibbonScene &scene, u32 segments, const SKernel &k)
	{
		const CTubeModel::SOutputs	model = CTubeModel(scene, segments).Run();
		const std::vector<u8>		untouched(scene.m_OutNormals->Size(), CBytes::kMarker);
		EXPECT_EQ(scene.m_OutPositions->Copy(), Bytes(model.m_Positions));
		EXPECT_EQ(scene.m_OutNormals->Copy(), k.m_Normals ? Bytes(model.m_Normals) : untouched);
		EXPECT_EQ(scene.m_OutTangents->Copy(), k.m_Tangents ? Bytes(model.m_Tangents) : untouched);
		EXPECT_EQ(scene.m_OutCenters->Copy(), k.m_Centers ? model.CenterBytes() : std::vector<u8>(scene.m_OutCenters->Size(), CBytes::kMarker));
		EXPECT_TRUE(scene.m_OutUV->Untouched(0, scene.m_OutUV->Size()));
	}

	bool	IsZero(const CFloat4 &v) { return Bits(v.x()) == 0 && Bits(v.y()) == 0 && Bits(v.z()) == 0 && Bits(v.w()) == 0; }
	bool	IsNaN3(const CFloat4 &v) { return std::isnan(v.x()) && std::isnan(v.y()) && std::isnan(v.z()); }

	void	ExpectBits(const CFloat4 &v, const CFloat4 &expected, const char *what)
	{
		for (u32 i = 0; i < 4; ++i)
			EXPECT_EQ(Bits(v[i]), Bits(expected[i])) << what << " lane " << i;
	}

	void	ExpectNear(const CFloat4 &v, float x, float y, float z, const char *what)
	{
		EXPECT_NEAR(v.x(), x, 1e-6f) << what;
		EXPECT_NEAR(v.y(), y, 1e-6f) << what;
		EXPECT_NEAR(v.z(), z, 1e-6f) << what;
		EXPECT_EQ(Bits(v.w()), 0u) << what;
	}

	// One ribbon along +z from the origin, axis (1, 0, 0), size `size`: T =
	// (1, 0, 0), D = (0, 0, 1), S = sg (0, 1, 0).
	std::unique_ptr<CRibbonScene>	Line(u32 segments, u32 particles, float size = 1.0f, SRibbonSceneDesc desc = SRibbonSceneDesc())
	{
		desc.m_Ribbons = { particles };
		desc.m_VerticesPerParticle = 2 * segments + 2;
		auto	scene = std::make_unique<CRibbonScene>(desc);
		for (u32 e = 0; e < particles; ++e)
		{
			scene->m_P[e] = CFloat3(0.0f, 0.0f, float(e));
			scene->m_Axis[e] = CFloat3(1.0f, 0.0f, 0.0f);
			scene->m_W[e] = size;
		}
		scene->Sync();
		return scene;
	}
}

TEST(RibbonTube, EveryKernelAndCountMatchesTheModel)
{
	// Ribbons of 3, 1, 5, 2 and 8 entries: a lone entry, a ribbon of two and
	// the job's last entry among them. The tangent kernels go through the four
	// flag pairs; texture-U is bound throughout and moves only the tangents.
	struct SCount
	{
		u32		m_Segments;
		bool	m_Stored;
	};
	std::vector<SCount>	counts;
	for (u32 n = 3; n <= 8; ++n)
		counts.push_back({ n, false });
	for (u32 n = 1; n <= kRibbonMaxSegmentCount; ++n)
		counts.push_back({ n, true });
	for (ECoordinateFrame frame : { Right_Handed_Y_Up, Left_Handed_Y_Up })
	{
		const CFrameScope	scope(frame);
		for (const SCount &n : counts)
			for (u32 kernel = 0; kernel < 6; ++kernel)
				for (u32 flags = 0; flags < (kKernels[kernel].m_Tangents ? 4u : 1u); ++flags)
				{
					SCOPED_TRACE(testing::Message() << "frame " << frame << " segments " << n.m_Segments << (n.m_Stored ? " stored" : " fixed") << ", "
								 << kKernels[kernel].m_Name << ", flips " << flags);
					SRibbonSceneDesc	desc = Desc(n.m_Segments);
					desc.m_Flags = UVFlags(flags);
					desc.m_TextureU = true;
					desc.m_PositionStride = kernel % 2 == 0 ? 12 : 16;
					desc.m_Seed = n.m_Segments + 7 * kernel + 31 * flags;
					CRibbonScene	scene(desc);
					RunKernel(kernel, n.m_Segments, n.m_Stored, scene.Args(), 0, scene.Count());
					ExpectModel(scene, n.m_Segments, kKernels[kernel]);
					if (!n.m_Stored)
					{
						// The stored count of a fixed one writes the same bytes.
						CRibbonScene	stored(desc);
						RunKernel(kernel, n.m_Segments, true, stored.Args(), 0, stored.Count());
						EXPECT_EQ(stored.Written(), scene.Written());
					}
				}
	}
}

TEST(RibbonTube, TheOutputsPresentPickTheKernel)
{
	// 0 absent, 1 present, 2 a pointer with no count (absent). Tangents count
	// only with normals.
	for (u32 centers = 0; centers < 3; ++centers)
		for (u32 normals = 0; normals < 3; ++normals)
			for (u32 tangents = 0; tangents < 3; ++tangents)
			{
				SCOPED_TRACE(testing::Message() << "centres " << centers << " normals " << normals << " tangents " << tangents);
				const bool	c = centers == 1, n = normals == 1, t = n && tangents == 1;
				const u32	expected = c ? (!n ? 2 : t ? 5 : 3) : (!n ? 0 : t ? 4 : 1);
				const SRibbonSceneDesc	desc = Desc(5);
				CRibbonScene	picked(desc), direct(desc);
				SRibbonBillboardingArgs	args = picked.Args();
				auto	present = [](u32 how, auto &view) { if (how == 0) view = std::remove_reference_t<decltype(view)>(); else if (how == 2) view = std::remove_reference_t<decltype(view)>(view.Data(), 0); };
				present(centers, args.m_TubeExtraData);
				present(normals, args.m_Normals);
				present(tangents, args.m_Tangents);
				Tube(5, false)->Billboard(picked.m_View, args, 0, picked.Count());
				RunKernel(expected, 5, false, direct.Args(), 0, direct.Count());
				EXPECT_EQ(picked.Written(), direct.Written()) << kKernels[expected].m_Name;
			}
	// BillboardAll is Billboard over the whole request.
	const SRibbonSceneDesc	desc = Desc(7);
	CRibbonScene	all(desc), range(desc);
	PRibbonBillboarder	b = Tube(7, false);
	b->BillboardAll(all.m_View, all.Args());
	b->Billboard(range.m_View, range.Args(), 0, range.Count());
	EXPECT_EQ(all.Written(), range.Written());
}

TEST(RibbonTube, SplitsAnywhereWriteTheBytesOfOneCallAndNothingElse)
{
	struct SCase
	{
		u32		m_Segments;
		bool	m_Stored;
		u32		m_Kernel;
	};
	for (const SCase &c : { SCase{ 3, false, 5 }, SCase{ 8, false, 3 }, SCase{ 6, false, 4 }, SCase{ 1, true, 5 }, SCase{ 9, true, 5 }, SCase{ 16, true, 2 } })
	{
		SCOPED_TRACE(testing::Message() << "segments " << c.m_Segments << ", " << kKernels[c.m_Kernel].m_Name);
		SRibbonSceneDesc	desc = Desc(c.m_Segments);
		desc.m_Ribbons = { 3, 1, 1, 6, 2, 4 };
		desc.m_TextureU = true;
		CRibbonScene	whole(desc);
		RunKernel(c.m_Kernel, c.m_Segments, c.m_Stored, whole.Args(), 0, whole.Count());
		const u32		n = whole.Count();
		const size_t	block = size_t(2 * c.m_Segments + 2) * 16;
		auto	outputs = [](const CRibbonScene &s) { return std::vector<std::pair<const CBytes*, size_t>>{ { s.m_OutPositions.get(), 1 }, { s.m_OutNormals.get(), 1 }, { s.m_OutTangents.get(), 1 } }; };
		for (u32 split = 1; split < n; ++split)
		{
			// Each range writes its own vertices and quad-centre blocks only.
			CRibbonScene	tail(desc), parts(desc);
			RunKernel(c.m_Kernel, c.m_Segments, c.m_Stored, tail.Args(), split, n - split);
			RunKernel(c.m_Kernel, c.m_Segments, c.m_Stored, parts.Args(), 0, split);
			for (const auto &o : outputs(tail))
				EXPECT_TRUE(o.first->Untouched(0, split * block)) << "split at " << split;
			for (const auto &o : outputs(parts))
				EXPECT_TRUE(o.first->Untouched(split * block, o.first->Size())) << "split at " << split;
			EXPECT_TRUE(tail.m_OutCenters->Untouched(0, size_t(split) * 256)) << "split at " << split;
			EXPECT_TRUE(parts.m_OutCenters->Untouched(size_t(split) * 256, parts.m_OutCenters->Size())) << "split at " << split;
			RunKernel(c.m_Kernel, c.m_Segments, c.m_Stored, parts.Args(), split, n - split);
			EXPECT_EQ(parts.Written(), whole.Written()) << "split at " << split;
		}
		CRibbonScene	singles(desc);
		for (u32 i = n; i-- > 0; )
			RunKernel(c.m_Kernel, c.m_Segments, c.m_Stored, singles.Args(), i, 1);
		EXPECT_EQ(singles.Written(), whole.Written()) << "one particle a call";
	}
}

TEST(RibbonTube, FourSegmentsByHand)
{
	// Axis (1, 0, 0), direction (0, 0, 1): the ring is S, -T, -S, T, then S
	// again, S = sg (0, 1, 0).
	for (ECoordinateFrame frame : { Right_Handed_Y_Up, Left_Handed_Y_Up })
		for (float size : { 1.0f, 2.0f })
		{
			SCOPED_TRACE(testing::Message() << "frame " << frame << " size " << size);
			const CFrameScope	scope(frame);
			const float			sg = CCoordinateFrame::HandednessSign(frame);
			auto	line = Line(4, 2, size, Desc(4));
			MakeRibbon(RibbonMode_Tube, 4)->BillboardAll(line->m_View, line->Args());
			const CRibbonScene	&s = *line;
			const float	ring[5][2] = { { 0.0f, sg }, { -1.0f, 0.0f }, { 0.0f, -sg }, { 1.0f, 0.0f }, { 0.0f, sg } };
			for (u32 end = 0; end < 2; ++end)
				for (u32 v = 0; v < 5; ++v)
				{
					const CFloat4	p = s.Position(5 * end + v);
					ExpectNear(p, size * ring[v][0], size * ring[v][1], float(end), "vertex");
					// Around the origin the normals are the vertices times 1 / size,
					// exactly; they carry the seam and w = 0 too.
					const CFloat4	n = s.Normal(5 * end + v);
					if (end == 0)
						ExpectBits(n, CFloat4(p.x() * (1.0f / size), p.y() * (1.0f / size), p.z() * (1.0f / size), 0.0f), "normal");
					ExpectNear(n, ring[v][0], ring[v][1], 0.0f, "normal");
					ExpectBits(s.Tangent(5 * end + v), CFloat4(0.0f, 0.0f, 1.0f, -1.0f), "tangent");
				}
			ExpectBits(s.Position(4), s.Position(0), "seam");
			ExpectBits(s.Position(9), s.Position(5), "seam");
			// Quad j between points j and j + 1 of both rings: its centre is the
			// mean of its corners, halfway along.
			for (u32 j = 0; j < 4; ++j)
				ExpectNear(s.Center(0, j), size * 0.5f * (ring[j][0] + ring[j + 1][0]), size * 0.5f * (ring[j][1] + ring[j + 1][1]), 0.5f, "centre");
			EXPECT_TRUE(s.m_OutCenters->Untouched(4 * 16, 256));
			// The last entry: a zero block and 16 zero centres.
			for (u32 v = 10; v < 20; ++v)
			{
				EXPECT_TRUE(IsZero(s.Position(v)));
				EXPECT_TRUE(IsZero(s.Normal(v)));
				EXPECT_TRUE(IsZero(s.Tangent(v)));
			}
			for (u32 j = 0; j < 16; ++j)
				EXPECT_TRUE(IsZero(s.Center(1, j))) << j;
		}
}

TEST(RibbonTube, TangentsFollowTheFlagsAndTheTextureU)
{
	// Four particles with U 0, 1, 0.5, 2: only segment 1 runs backwards, and
	// its tangents flip every sign bit, w and the zero components included.
	// Particle 2's ring carries the flipped tangent in block 1 and the plain
	// one in block 2, at the same positions and normals.
	for (const STangentCase &c : TangentCases(CFloat3(0.0f, 0.0f, 1.0f)))
	{
		SCOPED_TRACE(testing::Message() << "flips " << int(c.m_FlipU) << int(c.m_FlipV));
		SRibbonSceneDesc	desc = Desc(3);
		desc.m_TextureU = true;
		desc.m_Flags.m_FlipU = c.m_FlipU;
		desc.m_Flags.m_FlipV = c.m_FlipV;
		auto	line = Line(3, 4, 1.0f, desc);
		line->m_U = { 0.0f, 1.0f, 0.5f, 2.0f };
		line->Sync();
		MakeRibbon(RibbonMode_Tube, 3)->BillboardAll(line->m_View, line->Args());
		for (u32 k = 0; k < 4; ++k)
			for (u32 v = 0; v < 8; ++v)
				ExpectBits(line->Tangent(8 * k + v), k == 3 ? CFloat4(0.0f) : k == 1 ? Flipped(c.m_Tangent) : c.m_Tangent, "tangent");
		for (u32 v = 0; v < 4; ++v)
		{
			ExpectBits(line->Position(8 + 4 + v), line->Position(16 + v), "shared ring");
			ExpectBits(line->Normal(8 + 4 + v), line->Normal(16 + v), "shared ring");
		}
	}

	// Equal U, or a NaN on either side, never reverses; nor does U without its
	// stream bound.
	for (u32 bound = 0; bound < 2; ++bound)
	{
		SRibbonSceneDesc	desc = Desc(3);
		desc.m_TextureU = bound != 0;
		auto	line = Line(3, 4, 1.0f, desc);
		line->m_U = bound != 0 ? std::vector<float>{ 0.0f, 0.0f, std::nanf(""), -1.0f } : std::vector<float>{ 3.0f, 2.0f, 1.0f, 0.0f };
		line->Sync();
		MakeRibbon(RibbonMode_Tube, 3)->BillboardAll(line->m_View, line->Args());
		for (u32 v = 0; v < 24; ++v)
			ExpectBits(line->Tangent(v), CFloat4(0.0f, 0.0f, 1.0f, -1.0f), bound != 0 ? "equal or NaN U" : "unbound U");
	}
}

TEST(RibbonTube, StoredCountsAtTheirEdges)
{
	const CFrameScope	scope(Right_Handed_Y_Up);
	// Nine segments, one ribbon of three: blocks of 20, nine centres a block
	// with entries 9 to 15 kept, the last block and its centres zero.
	{
		SRibbonSceneDesc	desc = Desc(9);
		desc.m_Ribbons = { 3 };
		CRibbonScene	s(desc);
		PRibbonBillboarder	b = MakeRibbon(RibbonMode_Tube, 9);
		ASSERT_EQ(b->VerticesPerParticle(), 20u);
		b->BillboardAll(s.m_View, s.Args());
		for (u32 k = 0; k < 3; ++k)
		{
			for (u32 v = 0; v < 20; ++v)
				EXPECT_EQ(IsZero(s.Position(20 * k + v)), k == 2) << k;
			for (u32 ring = 0; ring < 2 && k < 2; ++ring)
				ExpectBits(s.Position(20 * k + 10 * ring + 9), s.Position(20 * k + 10 * ring), "seam");
			for (u32 j = 0; j < 16; ++j)
			{
				if (k == 2)
					EXPECT_TRUE(IsZero(s.Center(k, j)));
				else
					EXPECT_EQ(s.m_OutCenters->Untouched((16 * k + j) * 16, (16 * k + j + 1) * 16), j >= 9) << k << " " << j;
			}
		}
	}
	// Sixteen segments fill every entry of a block.
	{
		SRibbonSceneDesc	desc = Desc(16);
		desc.m_Ribbons = { 2 };
		CRibbonScene	s(desc);
		MakeRibbon(RibbonMode_Tube, 16)->BillboardAll(s.m_View, s.Args());
		for (u32 j = 0; j < 16; ++j)
			EXPECT_FALSE(IsZero(s.Center(0, j))) << j;
		EXPECT_EQ(s.m_OutCenters->Copy(), CTubeModel(s, 16).Run().CenterBytes());
	}
	// One segment: each ring is C + r S twice, its normals S, its one centre
	// the mean of the two rings' points; two segments: a flat band, C + r S
	// and C - r S up to rounding.
	for (u32 segments : { 1u, 2u })
	{
		SCOPED_TRACE(testing::Message() << segments << " segments");
		auto	line = Line(segments, 2, 2.0f, Desc(segments));
		PRibbonBillboarder	b = MakeRibbon(RibbonMode_Tube, segments);
		ASSERT_EQ(b->VerticesPerParticle(), 2 * segments + 2);
		ASSERT_EQ(b->IndicesPerParticle(), 6 * segments);
		b->BillboardAll(line->m_View, line->Args());
		const u32	h = segments + 1;
		for (u32 end = 0; end < 2; ++end)
		{
			ExpectNear(line->Position(h * end), 0.0f, 2.0f, float(end), "point 0");
			ExpectNear(line->Normal(h * end), 0.0f, 1.0f, 0.0f, "normal 0");
			if (segments == 2)
				ExpectNear(line->Position(h * end + 1), 0.0f, -2.0f, float(end), "point 1");
			ExpectBits(line->Position(h * end + segments), line->Position(h * end), "seam");
		}
		if (segments == 1)
		{
			const CFloat4	p = line->Position(0), q = line->Position(2);
			ExpectBits(line->Center(0, 0), CFloat4((p.x() + q.x()) * 0.5f, (p.y() + q.y()) * 0.5f, (p.z() + q.z()) * 0.5f, 0.0f), "centre");
			EXPECT_TRUE(line->m_OutCenters->Untouched(16, 256));
		}
	}
}

TEST(RibbonTube, DegenerateInputGivesNaNsNotCrashes)
{
	// Size 0: every ring collapses onto its centre, the normals are 0 x inf
	// (NaN, w included), and each quad centre is the midpoint of the centres.
	{
		auto	line = Line(5, 3, 0.0f, Desc(5));
		MakeRibbon(RibbonMode_Tube, 5)->BillboardAll(line->m_View, line->Args());
		for (u32 k = 0; k < 2; ++k)
		{
			for (u32 v = 0; v < 12; ++v)
			{
				ExpectBits(line->Position(12 * k + v), CFloat4(0.0f, 0.0f, float(k + v / 6), 0.0f), "collapsed ring");
				const CFloat4	n = line->Normal(12 * k + v);
				EXPECT_TRUE(IsNaN3(n) && std::isnan(n.w())) << k << " " << v;
			}
			for (u32 j = 0; j < 5; ++j)
				ExpectBits(line->Center(k, j), CFloat4(0.0f, 0.0f, float(k) + 0.5f, 0.0f), "centre");
		}
	}
	// A negative size mirrors the ring; its normals are those of the positive
	// size but for the signs of zeros, w -0.
	{
		auto	positive = Line(4, 2, 1.0f, Desc(4)), negative = Line(4, 2, -1.0f, Desc(4));
		MakeRibbon(RibbonMode_Tube, 4)->BillboardAll(positive->m_View, positive->Args());
		MakeRibbon(RibbonMode_Tube, 4)->BillboardAll(negative->m_View, negative->Args());
		for (u32 v = 0; v < 10; ++v)
		{
			const CFloat4	p = positive->Normal(v), n = negative->Normal(v);
			EXPECT_NEAR(n.x(), p.x(), 1e-6f);
			EXPECT_NEAR(n.y(), p.y(), 1e-6f);
			EXPECT_EQ(Bits(n.w()), 0x80000000u) << v;
			EXPECT_NEAR(negative->Position(v).y(), -positive->Position(v).y(), 1e-6f);
		}
	}
	// An unbound axis: every placed vertex, normal and centre is NaN, the zero
	// blocks stay zeros; the direction is sound, and so are the tangents.
	{
		SRibbonSceneDesc	desc = Desc(6);
		desc.m_Ribbons = { 3, 1, 2 };
		desc.m_NoAxes = true;
		CRibbonScene	s(desc);
		MakeRibbon(RibbonMode_Tube, 6)->BillboardAll(s.m_View, s.Args());
		for (u32 k = 0; k < s.Count(); ++k)
		{
			const bool	placed = k == 0 || k == 1 || k == 4;
			for (u32 v = 0; v < 14; ++v)
			{
				EXPECT_EQ(IsNaN3(s.Position(14 * k + v)), placed) << k;
				EXPECT_EQ(IsNaN3(s.Normal(14 * k + v)), placed) << k;
				EXPECT_EQ(IsZero(s.Position(14 * k + v)), !placed) << k;
				EXPECT_TRUE(std::isfinite(s.Tangent(14 * k + v).x())) << k;
			}
			EXPECT_EQ(IsNaN3(s.Center(k, 0)), placed) << k;
		}
	}
	// Coincident neighbours, and an axis along the ribbon.
	for (u32 fault = 0; fault < 2; ++fault)
	{
		auto	line = Line(3, 2, 1.0f, Desc(3));
		if (fault == 0)
			line->m_P[1] = line->m_P[0];
		else
			line->m_Axis[0] = line->m_Axis[1] = CFloat3(0.0f, 0.0f, 3.0f);
		line->Sync();
		MakeRibbon(RibbonMode_Tube, 3)->BillboardAll(line->m_View, line->Args());
		EXPECT_TRUE(IsNaN3(line->Position(4))) << fault;
		EXPECT_TRUE(IsNaN3(line->Normal(0))) << fault;
		EXPECT_TRUE(IsNaN3(line->Center(0, 2))) << fault;
		EXPECT_TRUE(IsZero(line->Position(8))) << fault;
	}
}

TEST(RibbonTube, RangesAreCutToTheEntriesAndTheOutputs)
{
	const SRibbonSceneDesc	desc = Desc(4);
	PRibbonBillboarder	b = MakeRibbon(RibbonMode_Tube, 4);
	CRibbonScene	s(desc);
	b->Billboard(s.m_View, s.Args(), s.Count(), 5);
	b->Billboard(s.m_View, s.Args(), 3, 0);
	EXPECT_EQ(s.Written(), CRibbonScene(desc).Written());
	// The last two particles asked with room for ten.
	b->Billboard(s.m_View, s.Args(), s.Count() - 2, 10);
	EXPECT_TRUE(s.m_OutPositions->Untouched(0, size_t(s.Count() - 2) * 160));
	EXPECT_FALSE(s.m_OutPositions->Untouched(size_t(s.Count() - 2) * 160, s.m_OutPositions->Size()));
	// Quad centres with room for three particles, tangents for four: the range
	// stops at three.
	CRibbonScene	short_(desc);
	SRibbonBillboardingArgs	args = short_.Args();
	args.m_TubeExtraData = TMemoryView<CFloat4>(args.m_TubeExtraData.Data(), 3 * 16 + 15);
	args.m_Tangents = TStridedMemoryView<CFloat4>(args.m_Tangents.Data(), 4 * 10, 16);
	b->Billboard(short_.m_View, args, 1, 6);
	EXPECT_TRUE(short_.m_OutCenters->Untouched(3 * 256, short_.m_OutCenters->Size()));
	EXPECT_TRUE(short_.m_OutPositions->Untouched(3 * 160, short_.m_OutPositions->Size()));
	EXPECT_TRUE(short_.m_OutTangents->Untouched(3 * 160, short_.m_OutTangents->Size()));
	EXPECT_FALSE(short_.m_OutPositions->Untouched(160, 3 * 160));
}

TEST(RibbonTube, MisalignedOutputsAssertAndWriteTheSameBytes)
{
	// Positions, normals and tangents 4 bytes past a 16-byte boundary: one
	// assert each, the same bytes; the quad centres need no alignment.
	const SRibbonSceneDesc	desc = Desc(7);
	PRibbonBillboarder	b = MakeRibbon(RibbonMode_Tube, 7);
	CRibbonScene	aligned(desc), scene(desc);
	b->BillboardAll(aligned.m_View, aligned.Args());
	const CShiftedOutputs	shifted(scene, 4);
	{
		const CAssertCapture	capture;
		b->BillboardAll(scene.m_View, shifted.Bind(scene.Args()));
		EXPECT_EQ(capture.Asserts().size(), 3u) << "one per streamed output";
	}
	EXPECT_EQ(shifted.Written(), aligned.Written());

	// A stride other than 16 asserts, and nothing is written.
	for (u32 output = 0; output < 3; ++output)
	{
		CRibbonScene	s(desc);
		SRibbonBillboardingArgs	a = s.Args();
		TStridedMemoryView<CFloat4>	&view = output == 0 ? a.m_Positions : output == 1 ? a.m_Normals : a.m_Tangents;
		view = TStridedMemoryView<CFloat4>(view.Data(), s.Vertices() / 2, 32);
		const CAssertCapture	capture;
		b->BillboardAll(s.m_View, a);
		EXPECT_EQ(capture.Asserts().size(), 1u) << output;
		EXPECT_EQ(s.Written(), CRibbonScene(desc).Written()) << output;
	}
}

TEST(RibbonTube, ParallelRangesOfOneRequest)
{
	for (u32 segments : { 8u, 12u })
	{
		SRibbonSceneDesc	desc = Desc(segments);
		desc.m_Ribbons = { 40, 7, 1, 90, 3, 60 };
		desc.m_TextureU = true;
		SCOPED_TRACE(testing::Message() << segments << " segments");
		CRibbonScene	scene(desc);
		BillboardInParallelRanges(*MakeRibbon(RibbonMode_Tube, segments), scene);
	}
}
