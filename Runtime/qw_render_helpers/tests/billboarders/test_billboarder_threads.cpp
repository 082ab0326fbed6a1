// One billboarder shared by several threads, each on its own range of
// particles: the result is the single-threaded one.
#include "billboarder_scene.h"

#include <thread>

using namespace Flarewisp;
using namespace RhTest;

namespace
{
	constexpr u32	kThreads = 4;
	constexpr u32	kParticles = 4000;		// 1000 a thread: several rotation or normal chunks each
	// The division must leave no remainder, or the last particles would belong to no thread; 4000
	// / 4 gives 1000 each.
	constexpr u32	kRange = kParticles / kThreads;

	// Calls work(first, count) once per thread on adjacent ranges and joins them all before
	// returning, so what the callable captures by reference outlives the threads and the caller
	// can read the results at once.
	template<typename F>
	void	OnThreads(F &&work)
	{
		std::vector<std::thread>	threads;
		// t is captured by value because the loop goes on changing it while threads start; t = 3
		// gets first = 3000.
		for (u32 t = 0; t < kThreads; ++t)
			threads.emplace_back([&work, t]() { work(t * kRange, kRange); });
		for (std::thread &thread : threads)
			thread.join();
	}
}

TEST(BillboarderThreads, DisjointRangesOnOneObject)
{
	for (u32 mode = 0; mode < __MaxBillboardModes; ++mode)
	{
		SCOPED_TRACE(mode);
		PBillboarder	b = Make(mode);
		SQuadScene	scene;
		scene.m_Particles = kParticles;
		scene.m_VerticesPerParticle = VerticesPerParticle(mode);
		scene.m_Rotations = ReadsRotations(mode) ? Rotations_Dense : Rotations_None;
		scene.m_Normals = scene.m_Tangents = true;
		scene.m_Bend = 0.3f;
		CQuadRun	single(scene);
		single.Run(*b);

		CQuadRun	shared(scene);
		OnThreads([&](u32 first, u32 count)
		{
			// Each thread slices its own copy of the batch, leaving the shared one unchanged for
			// the others.
			SBillboardingBatch	range = shared.m_Batch;
			range.Slice(first, count, first, count, scene.m_VerticesPerParticle);
			b->Billboard(shared.m_View, range);
		});
		EXPECT_EQ(shared.Written(), single.Written());
	}

	// The index, texture-coordinate, atlas and field fills of one quad object.
	PBillboarder	b = Make(BillboardMode_ScreenAlignedQuad);
	const u32		vertices = 4 * kParticles;
	std::vector<float>	ids(kParticles);
	std::vector<u32>	values(kParticles);
	for (u32 i = 0; i < kParticles; ++i)
	{
		// Ids run from 0 to 3 in half steps, staying within the four rectangles; particle 5 gets
		// 2.5.
		ids[i] = float(i % 7) * 0.5f;
		// The product wraps modulo 2^32, and the odd factor keeps the values distinct, so a value
		// written to the wrong particle shows.
		values[i] = i * 2654435761u;
	}
	TRectangleMapper<float>::SCorners	corners[4];
	for (u32 r = 0; r < 4; ++r)
		for (u32 c = 0; c < 4; ++c)
			corners[r].m_Corners[c] = CFloat2(float(r), float(c));
	const TRectangleMapper<float>	mapper(corners, 4);

	auto	fill = [&](const CBytes &indices, const CBytes &texcoords, const CBytes &atlas, const CBytes &field, u32 first, u32 count)
	{
		// Six indices and four vertices per quad: the range at particle 1000 starts at index 6000
		// and vertex 4000.
		b->FillIndices32(indices.As<u32>() + 6 * first, count, 4 * first);
		b->FillTexcoords(TStridedMemoryView<CFloat2>(texcoords.As<CFloat2>() + 4 * first, 4 * count), first % 2 != 0, false);
		b->FillTexcoordsFromAtlas(TStridedMemoryView<CFloat2>(atlas.As<CFloat2>() + 4 * first, 4 * count), TStridedMemoryView<const float>(ids.data() + first, count), {}, mapper, true, false);
		b->FillAdditionalField(SStridedMemoryViewRawStorage{ field.As<u32>() + 4 * first, 4 * count, 4 }, SStridedMemoryViewRawStorage{ values.data() + first, count, 4 }, 4, {});
	};
	CBytes	indices(24 * kParticles), texcoords(8 * vertices), atlas(8 * vertices), field(4 * vertices);
	CBytes	indices1(24 * kParticles), texcoords1(8 * vertices), atlas1(8 * vertices), field1(4 * vertices);
	// The reference uses the same ranges one after another, so only concurrency differs.
	for (u32 t = 0; t < kThreads; ++t)
		fill(indices1, texcoords1, atlas1, field1, t * kRange, kRange);
	OnThreads([&](u32 first, u32 count) { fill(indices, texcoords, atlas, field, first, count); });
	EXPECT_EQ(indices.Copy(), indices1.Copy());
	EXPECT_EQ(texcoords.Copy(), texcoords1.Copy());
	EXPECT_EQ(atlas.Copy(), atlas1.Copy());
	EXPECT_EQ(field.Copy(), field1.Copy());
}
