// The billboard position kernels: routes and splits of every mode write the
// same bytes, shrunk outputs pack, the slow routes report; the quads of the
// screen-aligned, view-aligned and axial modes have the geometry of their
// mode and the degenerate cases their chosen results.
#include "billboarder_scene.h"

#include <cmath>

#include "ge_coordinate_frame.h"

#include "../../src/billboarders/rh_billboarders_billboards.h"

using namespace Flarewisp;
using namespace RhTest;

namespace
{
	// Calls the screen quad's own routine with the side, up and depth rows of the view, so a test
	// can check the four corner normals and tangents without drawing a batch.
	void	ComputeShared(const SBillboardingView &view, CFloat3 normals[4], CFloat4 tangents[4], bool flipU, bool flipV, float h)
	{
		const CFloat4x4	&m = view.m_BillboardingMatrix;
		CScreenBillboarderQuad::_ComputeNormalsAndTangents(m.m_Rows[0], m.m_Rows[1], m.m_Rows[2], normals, tangents, flipU, flipV, h);
	}

	// The whole run again with the batch cut at one particle: two calls on
	// slices, the second behind the vertices of the first.
	std::vector<u8>	SplitRun(const CBillboarder &b, const SQuadScene &scene, u32 cut)
	{
		CQuadRun	run(scene);
		// Counts the enabled particles before the cut, which is the quad where the second slice
		// starts to write. With every fourth particle off from index 2 and a cut at 18, particles
		// 2, 6, 10 and 14 are skipped, so the second call starts at quad 14.
		u32			before = 0;
		for (u32 i = 0; i < cut; ++i)
			before += run.IsEnabled(i) ? 1 : 0;
		const u32	vpp = scene.m_VerticesPerParticle;
		// The capacity of the outputs in quads. The first slice gets exactly the quads it fills,
		// and the second gets the rest, so a wrong count in either moves or loses vertices.
		const u32	quads = run.m_Vertices / vpp;
		// Slice edits the batch in place, so both halves start from a copy of the uncut one.
		SBillboardingBatch	first = run.m_Batch;
		first.Slice(0, cut, 0, before, vpp);
		b.Billboard(run.m_View, first);
		SBillboardingBatch	second = run.m_Batch;
		second.Slice(cut, scene.m_Particles - cut, before, quads - before, vpp);
		b.Billboard(run.m_View, second);
		return run.Written();
	}

	// The spheroid and the capsule store their normals in 12 bytes.
	bool	WideNormals(u32 mode) { return mode != BillboardMode_AxialSpheroid && mode != BillboardMode_AxialCapsule; }

	// Builds a new run from the scene for each call, so the results of two layouts or modes can be
	// compared without sharing any output buffer.
	std::vector<u8>	Written(const CBillboarder &b, const SQuadScene &scene)
	{
		CQuadRun	run(scene);
		run.Run(b);
		return run.Written();
	}

	// Holds one billboarder per mode for the tests below. The slow path reports outlive a single
	// call, so they are cleared before and after each test to keep one test's reports out of the
	// next.
	class BillboarderPositions : public testing::Test
	{
	protected:
		void	SetUp() override
		{
			for (u32 mode = 0; mode < __MaxBillboardModes; ++mode)
				m_Billboarders[mode] = Make(mode);
			ClearSlowPaths();
		}
		void	TearDown() override { ClearSlowPaths(); }

		const CBillboarder	&Mode(u32 mode) const { return *m_Billboarders[mode]; }

		PBillboarder	m_Billboarders[__MaxBillboardModes];
	};
}

TEST_F(BillboarderPositions, RoutesLayoutsAndSplitsWriteTheSameBytes)
{
	struct SShading { bool m_Normals; bool m_Tangents; float m_Bend; };
	// No shading, flat shading, bent shading, and tangents without normals. The last one makes a
	// kernel compute its frame while one of the two outputs is absent.
	const SShading	shadings[] = { { false, false, 0.0f }, { true, true, 0.0f }, { true, true, 0.4f }, { false, true, 0.7f } };
	for (u32 mode = 0; mode < __MaxBillboardModes; ++mode)
		for (ERotations rotations : { Rotations_None, Rotations_Dense })
			for (const SShading &shading : shadings)
				for (bool masked : { false, true })
				{
					// A mode that does not read rotations would just repeat the run it made
					// without them.
					if (!ReadsRotations(mode) && rotations != Rotations_None)
						continue;
					SCOPED_TRACE(testing::Message() << "mode " << mode << " rotations " << rotations << " normals " << shading.m_Normals << " bend " << shading.m_Bend << (masked ? " masked" : ""));
					SQuadScene	scene;
					// 37 is 9 * 4 + 1, so a kernel that takes four particles at a time also has to
					// handle a single one at the end.
					scene.m_Particles = 37;
					scene.m_VerticesPerParticle = VerticesPerParticle(mode);
					scene.m_Rotations = rotations;
					scene.m_Normals = shading.m_Normals;
					scene.m_Tangents = shading.m_Tangents;
					scene.m_Bend = shading.m_Bend;
					// The masked runs also flip U and use two-float sizes. This covers those paths
					// without two more loops.
					scene.m_FlipU = masked;
					scene.m_TwoSizes = masked;
					if (masked)
						for (u32 i = 0; i < scene.m_Particles; ++i)
							scene.m_Enabled.push_back(u8(i % 4 != 2));

					// The reference uses the scene's default layout, whose vertices lie 16 bytes
					// apart. The variants and the splits are compared with its bytes.
					CQuadRun	reference(scene);
					reference.Run(Mode(mode));
					const std::vector<u8>	expected = reference.Written();
					// Every 16-byte store of a 3-float vector ends with a 0; the
					// spheroid and the capsule store their normals in 12 bytes.
					for (u32 v = 0; v < reference.m_Vertices; ++v)
					{
						ASSERT_EQ(reference.m_OutPositions->At<float>(16 * v + 12), 0.0f) << v;
						if (scene.m_Normals)
						{
							if (WideNormals(mode))
							{
								ASSERT_EQ(reference.m_OutNormals->At<float>(16 * v + 12), 0.0f) << v;
							}
							else
							{
								// Here the last 4 bytes of each 16-byte element must keep their
								// fill, as a 12-byte store ends before them.
								ASSERT_TRUE(reference.m_OutNormals->Untouched(16 * v + 12, 16 * v + 16)) << v;
							}
						}
					}

					// Each edit changes where the data lies and not its values. The lambdas
					// capture nothing, so they fit a plain function pointer.
					struct SVariant { const char *m_Name; void (*m_Edit)(SQuadScene &); };
					const SVariant	variants[] =
					{
						{ "12-byte outputs", [](SQuadScene &s) { s.m_OutStride = 12; s.m_OutFootprint = 12; } },
						{ "stride 28, footprint 12", [](SQuadScene &s) { s.m_OutStride = 28; s.m_OutFootprint = 12; } },
						{ "unaligned wide outputs", [](SQuadScene &s) { s.m_OutStride = 32; s.m_OutFootprint = 32; s.m_OutOffset = 4; s.m_TangentStride = 20; } },
						{ "positions of stride 16", [](SQuadScene &s) { s.m_PositionStride = 16; } },
						{ "strided rotations", [](SQuadScene &s) { if (s.m_Rotations != Rotations_None) s.m_Rotations = Rotations_Strided; } },
						{ "rotations 4 bytes off", [](SQuadScene &s) { s.m_RotationOffset = 4; } },
						{ "rotations 12 bytes off", [](SQuadScene &s) { s.m_RotationOffset = 12; } },
					};
					for (const SVariant &variant : variants)
					{
						SQuadScene	other = scene;
						variant.m_Edit(other);
						EXPECT_EQ(Written(Mode(mode), other), expected) << variant.m_Name;
					}
					// Cuts behind the first particle, near the middle and before the last one.
					// None is a multiple of four except 36, so the second call mostly starts off
					// the step of the uncut run.
					for (u32 cut : { 1u, 18u, 36u })
						EXPECT_EQ(SplitRun(Mode(mode), scene, cut), expected) << "cut at " << cut;
				}
}

TEST_F(BillboarderPositions, ChunkedRoutesWriteWhatOnePassWrites)
{
	// The shading spheroid and capsule work in chunks of 128 particles, the
	// rotated planar quad in chunks of 256: cuts on and off the chunk bounds
	// write the same bytes, and the shaded positions are those of the single
	// pass without normals.
	struct SCase { u32 m_Mode; ERotations m_Rotations; u32 m_Particles; };
	// The counts leave a partial last chunk: 300 is 128 + 128 + 44, and 600 is 256 + 256 + 88.
	const SCase	cases[] =
	{
		{ BillboardMode_AxialSpheroid, Rotations_None, 300 },
		{ BillboardMode_AxialCapsule, Rotations_None, 300 },
		{ BillboardMode_PlanarQuad, Rotations_Dense, 600 },
		{ BillboardMode_PlanarQuad, Rotations_Shared, 600 },
	};
	for (const SCase &c : cases)
		for (bool masked : { false, true })
		{
			SCOPED_TRACE(testing::Message() << "mode " << c.m_Mode << " rotations " << c.m_Rotations << (masked ? " masked" : ""));
			SQuadScene	scene;
			scene.m_Particles = c.m_Particles;
			scene.m_VerticesPerParticle = VerticesPerParticle(c.m_Mode);
			scene.m_Rotations = c.m_Rotations;
			scene.m_Normals = scene.m_Tangents = true;
			scene.m_Bend = 0.5f;
			if (masked)
				for (u32 i = 0; i < scene.m_Particles; ++i)
					scene.m_Enabled.push_back(u8(i % 5 != 3));
			CQuadRun	whole(scene);
			whole.Run(Mode(c.m_Mode));
			const std::vector<u8>	expected = whole.Written();
			// The cuts lie beside and on the bounds at 128, 256 and 512. Chunks of the second call
			// count from the cut, so its bounds fall on other particles than in the uncut run. The
			// cuts at 512 and 599 apply to the runs of 600 particles.
			for (u32 cut : { 1u, 127u, 128u, 200u, 256u, 257u, 299u, 512u, 599u })
			{
				if (cut < scene.m_Particles)
				{
					EXPECT_EQ(SplitRun(Mode(c.m_Mode), scene, cut), expected) << "cut at " << cut;
				}
			}

			// Without shading the spheroid and the capsule take their single pass. Its positions
			// must match the shaded ones bit for bit, not just closely, as turning normals on must
			// not move a vertex.
			SQuadScene	flat = scene;
			flat.m_Normals = flat.m_Tangents = false;
			CQuadRun	plain(flat);
			plain.Run(Mode(c.m_Mode));
			EXPECT_EQ(plain.m_OutPositions->Copy(), whole.m_OutPositions->Copy());
		}
}

TEST_F(BillboarderPositions, ShortNormalAndTangentOutputsAreNotOverrun)
{
	// Outputs of fewer vertices than the positions': every route stops at the
	// shortest, chunked ones included.
	for (u32 mode = 0; mode < __MaxBillboardModes; ++mode)
		for (ERotations rotations : { Rotations_None, Rotations_Dense })
			for (bool shortNormals : { false, true })
			{
				if (!ReadsRotations(mode) && rotations != Rotations_None)
					continue;
				SCOPED_TRACE(testing::Message() << "mode " << mode << " rotations " << rotations << (shortNormals ? " short normals" : " short tangents"));
				SQuadScene	scene;
				scene.m_Particles = 300;
				scene.m_VerticesPerParticle = VerticesPerParticle(mode);
				scene.m_Rotations = rotations;
				scene.m_Normals = scene.m_Tangents = true;
				CQuadRun	run(scene);
				// 130 particles reach two beyond the first chunk of 128. The limit so falls inside
				// a later chunk, where a kernel that checks it once at the start would run over.
				const u32	vertices = 130 * scene.m_VerticesPerParticle;
				// The shorter view lies over the full buffer, so the bytes behind it serve as the
				// guard for an overrun.
				if (shortNormals)
					run.m_Batch.m_OutNormals = TStridedMemoryViewWithFootprint<CFloat3>(run.m_OutNormals->As<CFloat3>(), vertices, 16, 16);
				else
					run.m_Batch.m_OutTangents = TStridedMemoryView<CFloat4>(run.m_OutTangents->As<CFloat4>(), vertices, 16);
				run.Run(Mode(mode));
				const CBytes	&shortOutput = shortNormals ? *run.m_OutNormals : *run.m_OutTangents;
				const CBytes	&other = shortNormals ? *run.m_OutTangents : *run.m_OutNormals;
				EXPECT_TRUE(shortOutput.Untouched(16 * vertices, shortOutput.Size()));
				// The last permitted vertex must be written. Without this check a kernel that
				// stopped too early would pass.
				EXPECT_FALSE(shortOutput.Untouched(16 * (vertices - 1), 16 * vertices));
				// The unrotated screen quad fills each shading output whole; the
				// others stop every output at the shortest.
				const bool	wholeOutputs = mode == BillboardMode_ScreenAlignedQuad && rotations == Rotations_None;
				EXPECT_EQ(other.Untouched(16 * vertices, other.Size()), !wholeOutputs);
				if (!wholeOutputs)
				{
					EXPECT_TRUE(run.m_OutPositions->Untouched(16 * vertices, run.m_OutPositions->Size()));
				}
			}
}

TEST_F(BillboarderPositions, ShrunkOutputsPackTheEnabledParticles)
{
	for (u32 mode = 0; mode < __MaxBillboardModes; ++mode)
		for (ERotations rotations : { Rotations_None, Rotations_Dense })
		{
			if (!ReadsRotations(mode) && rotations != Rotations_None)
				continue;
			SCOPED_TRACE(testing::Message() << "mode " << mode << " rotations " << rotations);
			SQuadScene	scene;
			scene.m_Particles = 12;
			scene.m_VerticesPerParticle = VerticesPerParticle(mode);
			scene.m_Rotations = rotations;
			scene.m_Normals = scene.m_Tangents = mode != BillboardMode_ScreenAlignedQuad;	// the screen quad's normals cover whole outputs
			// Six of twelve are enabled: 0, 3, 4, 6, 7 and 11. The pattern mixes single gaps,
			// longer gaps and neighbours.
			scene.m_Enabled = { 1, 0, 0, 1, 1, 0, 1, 1, 0, 0, 0, 1 };
			CQuadRun	masked(scene);
			masked.Run(Mode(mode));

			// The same particles without the disabled ones.
			CQuadRun	compact(scene);
			// The next slot in the compact run. The values are read from the masked run and not
			// from the one being filled, so a moved particle cannot overwrite one that is still
			// needed.
			u32			k = 0;
			for (u32 i = 0; i < scene.m_Particles; ++i)
			{
				if (scene.m_Enabled[i] == 0)
					continue;
				memcpy(compact.m_Positions->Data() + 12 * k, masked.m_Positions->Data() + 12 * i, 12);
				compact.m_Axes[k] = masked.m_Axes[i];
				compact.m_NormalAxes[k] = masked.m_NormalAxes[i];
				compact.m_Sizes[k] = masked.m_Sizes[i];
				memcpy(compact.m_Rotations->Data() + 4 * k, masked.m_Rotations->Data() + 4 * i, 4);
				++k;
			}
			compact.Bind();
			// The mask goes away and the position count drops to k = 6. The other streams are not
			// shortened here, so the count of the positions has to set the number of particles.
			compact.m_Batch.m_Enabled = {};
			compact.m_Batch.m_Positions = TStridedMemoryView<const CFloat3>(compact.m_Batch.m_Positions.Data(), k, 12);
			compact.Run(Mode(mode));
			EXPECT_EQ(masked.Written(), compact.Written());
		}
}

TEST_F(BillboarderPositions, ASharedDisabledByteWritesNoVertex)
{
	for (u32 mode = 0; mode < __MaxBillboardModes; ++mode)
		for (ERotations rotations : { Rotations_None, Rotations_Dense, Rotations_Shared })
		{
			if (!ReadsRotations(mode) && rotations != Rotations_None)
				continue;
			SCOPED_TRACE(testing::Message() << "mode " << mode << " rotations " << rotations);
			SQuadScene	scene;
			scene.m_Particles = 300;		// more than one chunk
			scene.m_VerticesPerParticle = VerticesPerParticle(mode);
			scene.m_Rotations = rotations;
			scene.m_Normals = scene.m_Tangents = true;
			// One zero byte stands for the whole batch. A kernel that read a byte per particle
			// would run past this single element.
			scene.m_Enabled = { 0 };
			scene.m_SharedEnabled = true;
			// Asks for room for 300 quads although none is drawn, so a stray write would show in
			// the buffers.
			scene.m_OutQuads = 300;
			CQuadRun	run(scene);
			run.Run(Mode(mode));
			EXPECT_TRUE(run.m_OutPositions->Untouched(0, run.m_OutPositions->Size()));
			// Only the unrotated screen quad fills its normals whatever is drawn.
			const bool	filled = mode == BillboardMode_ScreenAlignedQuad && rotations == Rotations_None;
			EXPECT_EQ(!run.m_OutNormals->Untouched(0, run.m_OutNormals->Size()), filled);
			EXPECT_EQ(!run.m_OutTangents->Untouched(0, run.m_OutTangents->Size()), filled);
		}
}

TEST_F(BillboarderPositions, ShortFootprintsReportAndCount)
{
	struct SCase
	{
		u32		m_Mode;
		bool	m_Rotated;
		u32		m_Particles;
		bool	m_Normals;				// present, with footprint 12
		u32		m_PositionFootprint;
		// Part of the key under which a report is filed. If code moves inside the named kernel
		// file, this number has to follow it.
		u32		m_Line;					// 0: no report
		const char	*m_File;
		s32		m_Hits;					// once per call, or per chunk
		u32		m_Unaligned;
	};
	// A report comes once per chunk on the chunked routes, so 600 rotated particles give three.
	// The screen quad and the capsule report but leave the unaligned counter at 0. For modes 1, 2
	// and 5 short normals are enough to take the slow route, even with 16-byte positions.
	const SCase	cases[] =
	{
		{ 0, false, 10, false, 12, 284, "screen_quad", 1, 0 },
		{ 0, true, 600, false, 12, 421, "screen_quad", 3, 0 },			// chunks of 256, 256 and 88
		{ 1, false, 10, false, 12, 429, "view_quad", 1, 1 },
		{ 1, true, 600, false, 12, 493, "view_quad", 3, 3 },
		{ 1, false, 10, true, 16, 429, "view_quad", 1, 1 },
		{ 2, false, 10, false, 12, 263, "axial_quad", 1, 1 },
		{ 2, false, 10, true, 16, 263, "axial_quad", 1, 1 },
		{ 3, false, 300, true, 12, 161, "axial_spheroidal", 3, 3 },		// shading: chunks of 128, 128 and 44
		{ 3, false, 300, false, 12, 161, "axial_spheroidal", 1, 1 },
		{ 3, false, 10, true, 16, 0, nullptr, 0, 0 },					// its normals are 12 bytes anyway
		{ 4, false, 300, true, 12, 1238, "axial_capsule", 3, 0 },
		{ 4, false, 10, true, 16, 0, nullptr, 0, 0 },
		{ 5, false, 10, false, 12, 302, "planar_quad", 1, 1 },
		{ 5, true, 600, false, 12, 381, "planar_quad", 3, 3 },
		{ 5, false, 10, true, 16, 302, "planar_quad", 1, 1 },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(testing::Message() << "mode " << c.m_Mode << (c.m_Rotated ? " rotated" : "") << " particles " << c.m_Particles << (c.m_Normals ? " short normals" : "") << " positions " << c.m_PositionFootprint);
		ClearSlowPaths();
		SQuadScene	scene;
		scene.m_Particles = c.m_Particles;
		scene.m_VerticesPerParticle = VerticesPerParticle(c.m_Mode);
		scene.m_Rotations = c.m_Rotated ? Rotations_Dense : Rotations_None;
		scene.m_Normals = c.m_Normals;
		// The scene sets a footprint of 12 for its outputs, and the positions get their own value
		// from the case below. The stride stays 16, so a fourth float would land in bytes that can
		// be checked.
		scene.m_OutFootprint = 12;
		scene.m_OutStride = 16;
		CQuadRun	run(scene);
		run.m_Batch.m_OutPositions = TStridedMemoryViewWithFootprint<CFloat3>(run.m_OutPositions->As<CFloat3>(), run.m_Vertices, 16, c.m_PositionFootprint);
		// Only the difference across the run is compared, so counts left by earlier cases do not
		// matter.
		const SCounters	before = SCounters::Now();
		run.Run(Mode(c.m_Mode));
		EXPECT_EQ(SCounters::Now().Since(before).m_Unaligned, c.m_Unaligned);
		// A case without a file expects no report at all. The expected text names the positions
		// even where the normals are the short output.
		EXPECT_EQ(SlowPaths(), OneSlowPathOrNone(c.m_File != nullptr ? Key(c.m_Line, c.m_File) : "", c.m_File != nullptr ? "Output positions have a footprint smaller than 16 bytes" : nullptr, c.m_Hits));
		// Every vertex is written: 12 bytes each on the short route, 16 with a
		// fourth float of 0 otherwise; normals in 12 bytes on both.
		for (u32 v = 0; v < run.m_Vertices; ++v)
		{
			if (c.m_File != nullptr)
			{
				ASSERT_TRUE(run.m_OutPositions->Untouched(16 * v + 12, 16 * v + 16)) << v;
			}
			else
			{
				ASSERT_EQ(run.m_OutPositions->At<float>(16 * v + 12), 0.0f) << v;
			}
			if (c.m_Normals)
			{
				ASSERT_TRUE(run.m_OutNormals->Untouched(16 * v + 12, 16 * v + 16)) << v;
			}
		}
		// The checks above look at the fourth float. This one makes sure the vertices themselves
		// were written up to the last.
		EXPECT_FALSE(run.m_OutPositions->Untouched(16 * (run.m_Vertices - 1), 16 * (run.m_Vertices - 1) + 12));
	}
}

TEST_F(BillboarderPositions, ScreenQuadGeometryNormalsAndTangents)
{
	SQuadScene	scene;
	scene.m_Particles = 6;
	scene.m_TwoSizes = true;
	scene.m_Normals = scene.m_Tangents = true;
	scene.m_Enabled = { 1, 1, 0, 1, 1, 1 };
	// Five quads are drawn into room for six. The positions of the last quad, bytes 320 to 384,
	// must stay untouched, while normals and tangents cover the whole outputs.
	scene.m_OutQuads = 6;		// not shrunk: the last quad stays without positions
	CQuadRun	run(scene);
	run.Run(Mode(0));
	const CFloat3	vs = Row(run.m_View, 0), vu = Row(run.m_View, 1), vd = Row(run.m_View, 2);
	u32	quad = 0;
	for (u32 i = 0; i < scene.m_Particles; ++i)
	{
		if (scene.m_Enabled[i] == 0)
			continue;
		// The inputs are read at the particle index i and the outputs at the packed index quad.
		// From particle 3 on, quad is one behind.
		const CFloat3	p = run.m_Positions->At<CFloat3>(12 * i);
		const CFloat3	x = vs * run.m_Sizes2[i].x(), y = vu * run.m_Sizes2[i].y();
		const float		size = run.m_Sizes2[i].x() + run.m_Sizes2[i].y();
		ExpectNear(run.Position(4 * quad + 0), p - x - y, size, "V0");
		ExpectNear(run.Position(4 * quad + 1), p + x - y, size, "V1");
		ExpectNear(run.Position(4 * quad + 2), p + x + y, size, "V2");
		ExpectNear(run.Position(4 * quad + 3), p - x + y, size, "V3");
		++quad;
	}
	EXPECT_TRUE(run.m_OutPositions->Untouched(16 * 4 * quad, run.m_OutPositions->Size()));
	// Without bending every vertex of the whole outputs gets the depth row and
	// the side row's tangent.
	for (u32 v = 0; v < run.m_Vertices; ++v)
	{
		EXPECT_EQ(run.Normal(v), vd) << v;
		EXPECT_EQ(run.Tangent(v), CFloat4(vs, -1.0f)) << v;
	}

	// Tangent signs by flips, and h = 0.5.
	struct SFlips { bool m_U; bool m_V; float m_Sign; float m_W; };
	// Flipping U reverses the tangent. Its w is -1 if both flips are equal and +1 if just one is
	// set, since each single flip mirrors the texture and two mirrors cancel.
	for (const SFlips &f : { SFlips{ false, false, 1, -1 }, SFlips{ true, false, -1, 1 }, SFlips{ false, true, 1, 1 }, SFlips{ true, true, -1, -1 } })
	{
		CFloat3	normals[4];
		CFloat4	tangents[4];
		ComputeShared(run.m_View, normals, tangents, f.m_U, f.m_V, 0.0f);
		EXPECT_EQ(tangents[1], CFloat4(vs * f.m_Sign, f.m_W));
		ComputeShared(run.m_View, normals, tangents, f.m_U, f.m_V, 0.5f);
		// At h = 0.5 the depth row and the two outward rows weigh the same, so the unit normal is
		// their sum over the root of 3. V2 is the corner towards plus side and plus up.
		ExpectNear(normals[2], (vd + vs + vu) / std::sqrt(3.0f), 1.0f, "V2 normal");
		// At V0 the tangent takes half the depth row and loses half the up row before it is
		// normalised. The U flip then reverses its direction, and w is the same as without
		// bending.
		const CFloat3	t0 = vs + (vd - vu) * 0.5f;
		ExpectNear(tangents[0].xyz(), t0 / Length(t0) * f.m_Sign, 1.0f, "V0 tangent");
		EXPECT_EQ(tangents[0].w(), f.m_W);
	}
}

TEST_F(BillboarderPositions, ScreenQuadNormalsTakeSixteenBytesOnlyWhenDenseAndAligned)
{
	struct SCase { u32 m_Stride; u32 m_Footprint; size_t m_Offset; bool m_Wide; };
	// Three cases break one condition each: a stride with gaps, a footprint of 12, and a start 4
	// bytes off. In those a 16-byte store would touch bytes that must stay as they are.
	for (const SCase &c : { SCase{ 16, 16, 0, true }, SCase{ 32, 16, 0, false }, SCase{ 16, 12, 0, false }, SCase{ 16, 16, 4, false } })
	{
		SCOPED_TRACE(testing::Message() << "stride " << c.m_Stride << " footprint " << c.m_Footprint << " +" << c.m_Offset);
		SQuadScene	scene;
		scene.m_Particles = 3;
		scene.m_Normals = true;
		scene.m_OutStride = c.m_Stride;
		scene.m_OutFootprint = c.m_Footprint;
		scene.m_OutOffset = c.m_Offset;
		CQuadRun	run(scene);
		run.Run(Mode(0));
		for (u32 v = 0; v < run.m_Vertices; ++v)
		{
			EXPECT_EQ(run.Normal(v), Row(run.m_View, 2));
			if (c.m_Wide)
			{
				EXPECT_EQ(run.m_OutNormals->At<float>(16 * v + 12), 0.0f);
			}
			else
			{
				EXPECT_TRUE(run.m_OutNormals->Untouched(v * c.m_Stride + 12, v * c.m_Stride + 16));
			}
		}
	}
}

TEST_F(BillboarderPositions, RotatedQuadsTurnTheirCornersAndNormals)
{
	// A quarter turn for every particle: the side turns onto the up axis.
	for (u32 mode : { 0u, 1u })
		for (float bend : { 0.0f, 0.6f })
		{
			SCOPED_TRACE(testing::Message() << "mode " << mode << " bend " << bend);
			SQuadScene	scene;
			// Enough particles for three chunks of 256, 256 and 88, so the shared angle has to
			// hold in the later chunks too.
			scene.m_Particles = 600;
			scene.m_Rotations = Rotations_Shared;
			scene.m_Normals = scene.m_Tangents = true;
			scene.m_Bend = bend;
			CQuadRun	run(scene);
			// A shared rotation is one value for the whole batch, so setting the first 4 bytes
			// turns all the quads.
			memcpy(run.m_Rotations->Data(), &kHalfPi, 4);
			run.Run(Mode(mode));
			CQuadRun	unrotated(scene);
			// The same scene without the rotation stream, so each particle has an untouched quad
			// at the same place to compare with.
			unrotated.m_Batch.m_Rotations = {};
			unrotated.Run(Mode(mode));
			for (u32 i = 0; i < scene.m_Particles; ++i)
			{
				const CFloat3	p = run.m_Positions->At<CFloat3>(12 * i);
				const float		r = run.m_Sizes[i];
				// Unrotated: V0 = P - S r - Y r; turned: V0 = P - Y r + S r.
				const CFloat3	s = (unrotated.Position(4 * i + 1) - unrotated.Position(4 * i)) * 0.5f;
				// Half an edge of the unrotated quad gives the side or the up axis times the size.
				// This avoids computing the axes again, which in mode 1 differ for each particle.
				const CFloat3	y = (unrotated.Position(4 * i + 3) - unrotated.Position(4 * i)) * 0.5f;
				ExpectNear(run.Position(4 * i), p - y + s, 2.0f * r, "V0");
				ExpectNear(run.Position(4 * i + 2), p + y - s, 2.0f * r, "V2");
				if (bend == 0.0f)
					ExpectNear(run.Normal(4 * i), unrotated.Normal(4 * i), 2.0f, "flat normal");
				else
				{
					// Each bent normal leans towards its corner: it follows its corner.
					const CFloat3	lean = run.Normal(4 * i) - run.Normal(4 * i + 2);
					const CFloat3	corner = run.Position(4 * i) - run.Position(4 * i + 2);
					EXPECT_GT(Dot(lean, corner), 0.0f) << i;
				}
				EXPECT_EQ(run.Tangent(4 * i).w(), -1.0f);
			}
		}
}

TEST_F(BillboarderPositions, ViewQuadFacesTheCamera)
{
	SQuadScene	scene;
	scene.m_Particles = 20;
	scene.m_TwoSizes = true;
	scene.m_Normals = scene.m_Tangents = true;
	CQuadRun	run(scene);
	const CFloat3	camera = Row(run.m_View, 3);
	// One particle exactly at the camera, one straight below it along the up row.
	memcpy(run.m_Positions->Data(), &camera, 12);
	const CFloat3	below = camera - Row(run.m_View, 1) * 5.0f;
	memcpy(run.m_Positions->Data() + 12, &below, 12);
	run.Run(Mode(1));
	for (u32 i = 0; i < scene.m_Particles; ++i)
	{
		SCOPED_TRACE(i);
		const CFloat3	p = run.m_Positions->At<CFloat3>(12 * i);
		// At the camera there is no direction to normalise, so the depth row of the view is the
		// expected facing. The other particles face along the line to the camera.
		const CFloat3	h = i == 0 ? Row(run.m_View, 2) : (camera - p) / Length(camera - p);
		// An edge is twice the size long, so this division gives the unit side axis, and the next
		// one the unit up axis.
		const CFloat3	s = (run.Position(4 * i + 1) - run.Position(4 * i)) / (2.0f * run.m_Sizes2[i].x());
		const CFloat3	y = (run.Position(4 * i + 3) - run.Position(4 * i)) / (2.0f * run.m_Sizes2[i].y());
		ExpectNear(run.Normal(4 * i), h, 1.0f, "normal");
		EXPECT_NEAR(Length(s), 1.0f, 1e-3f);
		EXPECT_NEAR(Length(y), 1.0f, 1e-3f);
		EXPECT_NEAR(Dot(s, h), 0.0f, 1e-3f);
		EXPECT_NEAR(Dot(y, h), 0.0f, 1e-3f);
		EXPECT_NEAR(Dot(s, y), 0.0f, 1e-3f);
		if (i != 1)		// straight below, the up row lies along H
		{
			EXPECT_GT(Dot(y, Row(run.m_View, 1)), 0.0f);
		}
		ExpectNear(run.Tangent(4 * i).xyz(), s, 1.0f, "tangent");
	}
	EXPECT_EQ(run.Normal(0), Row(run.m_View, 2));

	// Bending: aH - bS - bY at V0, not renormalised; 1.0 acts as 0.99.
	SQuadScene	bent = scene;
	bent.m_Bend = 0.99f;
	CQuadRun	bentRun(bent);
	bentRun.Run(Mode(1));
	SQuadScene	bentMore = scene;
	bentMore.m_Bend = 1.0f;
	// Compares bytes, so a bend of 1.0 has to be clamped to 0.99 before any computation and not
	// just land close to it.
	EXPECT_EQ(Written(Mode(1), bentMore), bentRun.Written());
	// The factor k makes the three weights a unit vector for perpendicular axes. With h = 0.99 the
	// root is about 1.4001, so a is about 0.0071 and b about 0.7071, and the normals lie almost in
	// the plane of the quad.
	const float	h = 0.99f, k = 1.0f / std::sqrt(2.0f * h * h + (1.0f - h) * (1.0f - h)), a = (1.0f - h) * k, b = h * k;
	for (u32 i = 2; i < scene.m_Particles; ++i)
	{
		const CFloat3	p = bentRun.m_Positions->At<CFloat3>(12 * i);
		const CFloat3	hh = (camera - p) / Length(camera - p);
		const CFloat3	s = (bentRun.Position(4 * i + 1) - bentRun.Position(4 * i)) / (2.0f * bentRun.m_Sizes2[i].x());
		const CFloat3	y = (bentRun.Position(4 * i + 3) - bentRun.Position(4 * i)) / (2.0f * bentRun.m_Sizes2[i].y());
		ExpectNear(bentRun.Normal(4 * i), hh * a - s * b - y * b, 4.0f, "bent V0");
		ExpectNear(bentRun.Tangent(4 * i + 2).xyz(), s * a - hh * b - y * b, 4.0f, "bent V2 tangent");
	}
}

TEST_F(BillboarderPositions, AxialQuadSpansTheAxis)
{
	SQuadScene	scene;
	scene.m_Particles = 24;
	scene.m_Normals = scene.m_Tangents = true;
	scene.m_FlipV = true;
	CQuadRun	run(scene);
	const CFloat3	camera = Row(run.m_View, 3);
	// The fallback side axis depends on the global coordinate frame, so the expected value is
	// taken from it and not written as a constant.
	const ECoordinateFrame	frame = CCoordinateFrame::GlobalFrame();
	// Degenerate particles: an axis along the view direction, a zero axis at
	// the camera, a zero size.
	const CFloat3	p1 = run.m_Positions->At<CFloat3>(12);
	// An axis on the line to the camera has a zero cross product with the view direction. The quad
	// must still keep its width, at a right angle to both.
	run.m_Axes[1] = (p1 - camera) * 0.25f;
	memcpy(run.m_Positions->Data() + 24, &camera, 12);
	run.m_Axes[2] = CFloat3(0.0f);
	run.m_Sizes[3] = 0.0f;
	run.Run(Mode(2));
	for (u32 i = 0; i < scene.m_Particles; ++i)
	{
		SCOPED_TRACE(i);
		const CFloat3	p = run.m_Positions->At<CFloat3>(12 * i);
		const CFloat3	axis = run.m_Axes[i];
		const float		r = run.m_Sizes[i];
		const float		scale = 2.0f * r + Length(axis);
		const CFloat3	v0 = run.Position(4 * i), v1 = run.Position(4 * i + 1), v2 = run.Position(4 * i + 2), v3 = run.Position(4 * i + 3);
		// The middles of the two short edges are the ends of the axis, so the particle's position
		// is the centre of the axis and not its start.
		ExpectNear((v0 + v1) * 0.5f, p - axis * 0.5f, scale, "axis start");
		ExpectNear((v2 + v3) * 0.5f, p + axis * 0.5f, scale, "axis end");
		const CFloat3	w = (v1 - v0) * 0.5f;
		// The tolerance scales with the size, so for the particle of size 0 it is 0 and the width
		// must vanish exactly.
		EXPECT_NEAR(Length(w), r, r / 256.0f);
		if (i == 2)
			ExpectNear(w, CCoordinateFrame::AbsSideAxis(frame) * r, r, "the frame's side at the camera");
		else if (r != 0.0f)
		{
			EXPECT_NEAR(Dot(w, axis) / (r * (Length(axis) + 1e-6f)), 0.0f, 2e-3f);
			EXPECT_NEAR(Dot(w, p - camera) / (r * Length(p - camera)), 0.0f, 2e-3f);
		}
		// Flat normals face the camera; FlipV alone: w = +1.
		if (i != 2)
			ExpectNear(run.Normal(4 * i), (camera - p) / Length(camera - p), 1.0f, "normal");
		EXPECT_EQ(run.Tangent(4 * i + 3).w(), 1.0f);
		// The tangent runs along the width of the quad. With size 0 there is no width to take a
		// direction from.
		if (r != 0.0f)
			ExpectNear(run.Tangent(4 * i).xyz(), w / r, 1.0f, "tangent");
	}
	// Vertices 12 to 15 belong to particle 3, whose size was set to 0. The comparison is exact, so
	// both edges must close without a rounding gap.
	EXPECT_EQ(run.Position(12), run.Position(13));		// r = 0: V0 = V1, V2 = V3
	EXPECT_EQ(run.Position(14), run.Position(15));

	// Bending factors above 0.99 act as 0.99; a negative one stays finite.
	SQuadScene	clamped = scene;
	clamped.m_Bend = 0.99f;
	SQuadScene	over = scene;
	over.m_Bend = 5.0f;
	// The factor 5.0 must give the same bytes as 0.99, so it is clamped and not merely scaled down
	// by a normalisation.
	EXPECT_EQ(Written(Mode(2), over), Written(Mode(2), clamped));
	SQuadScene	negative = scene;
	// The clamp above covers large factors. This run checks that a factor below zero does not turn
	// into an infinity or a NaN in the normals.
	negative.m_Bend = -0.5f;
	CQuadRun	negativeRun(negative);
	negativeRun.Run(Mode(2));
	for (u32 v = 0; v < negativeRun.m_Vertices; ++v)
		ASSERT_TRUE(std::isfinite(negativeRun.Normal(v).x())) << v;

	// Tangents alone: the normals output is left alone.
	SQuadScene	tangentsOnly = scene;
	// The normals are missing from the batch while the tangents still need the frame they are
	// built from. Their buffer must stay untouched, and the tangents must be written all the same.
	tangentsOnly.m_Normals = false;
	CQuadRun	tangentsRun(tangentsOnly);
	tangentsRun.Run(Mode(2));
	EXPECT_TRUE(tangentsRun.m_OutNormals->Untouched(0, tangentsRun.m_OutNormals->Size()));
	EXPECT_FALSE(tangentsRun.m_OutTangents->Untouched(0, 16));
}
