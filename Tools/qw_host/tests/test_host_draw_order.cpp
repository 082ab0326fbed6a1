// The order in which a burst of overlapping transparent particles is drawn
// does not depend on the workers' timing: the fountain sample (100000
// unsorted alpha-blended billboards, spawned in its first frame by the event
// kicks of one emitter) played as the host plays it on eight workers, its
// storage, its render copies and the triangles drawn from them.
#include "host_scene.h"
#include "host_workers.h"

#include "ps_mediums.h"
#include "ps_storage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	constexpr u32	kRuns = 3;
	constexpr u32	kFrames = 2;

	// One frame of one run: the self IDs of the particles in storage order,
	// and the vertices drawn, in the order they are drawn.
	struct SFrame
	{
		std::vector<u32>	m_SelfIDs;
		std::vector<float>	m_Drawn;
	};

	// The particles of the burst's medium (the one holding most), page after page.
	CParticleStorage_MainMemory	*BurstStorage(CParticleMediumCollection &collection)
	{
		CParticleStorage_MainMemory	*best = nullptr;
		collection.LockMediumsRead();
		for (const PParticleMedium &medium : collection.MediumsLocked())
		{
			CParticleStorage	*storage = medium->Storage();
			if (storage == nullptr || storage->StorageClass() != CParticleStorage_MainMemory::StaticStorageClass())
				continue;
			if (best == nullptr || storage->ParticleCount() > best->ParticleCount())
				best = static_cast<CParticleStorage_MainMemory*>(storage);
		}
		collection.UnlockMediumsRead();
		return best;
	}

	// The u32 values of stream `name` (its first word per particle), page after page.
	std::vector<u32>	Words(const CParticleStream_MainMemory &stream, const char *name)
	{
		std::vector<u32>	out;
		stream.LockPages();
		for (u32 p = 0; p < stream.PageCount(); ++p)
		{
			CParticlePage	*page = stream.Page(p);
			const u32		s = page->StreamId(CStringId(name));
			if (s == kInvalidIndex || page->StreamData(s) == nullptr)
				continue;
			for (u32 i = 0; i < page->Count(); ++i)
				out.push_back(*reinterpret_cast<const u32*>(page->StreamData(s) + u64(i) * page->ElementSize(s)));
		}
		stream.UnlockPages();
		return out;
	}

	// What the storage's main stream would copy in its order: page p's
	// particle i is (p << 15) | i.
	std::vector<u32>	StorageOrderIds(const CParticleStream_MainMemory &stream)
	{
		std::vector<u32>	out;
		stream.LockPages();
		for (u32 p = 0; p < stream.PageCount(); ++p)
			for (u32 i = 0; i < stream.Page(p)->Count(); ++i)
				out.push_back((p << 15) | i);
		stream.UnlockPages();
		return out;
	}

	bool	StrictlyIncreasing(const std::vector<u32> &v)
	{
		for (size_t i = 1; i < v.size(); ++i)
		{
			if (v[i - 1] >= v[i])
				return false;
		}
		return true;
	}
}

// With the collect flag off the render side draws the main stream, with it on
// the render copies the page tasks hand over as they finish: in both, the
// newborns keep their self IDs' order, the copies the storage's page order,
// and every run draws the same vertices in the same order.
TEST(HostDrawOrder, ABurstOverEightWorkersIsDrawnInTheStoragesOrder)
{
	const std::string	sample = std::string(QW_HOST_SAMPLES_DIR) + "/fountain100k.qwfx";
	QwHost::CHostWorkers	workers;		// outlives the scenes
	ASSERT_TRUE(workers.Setup(8, stderr));
	QwHost::SCamera	camera;
	ASSERT_TRUE(QwHost::BuildCamera(CFloat3(0.0f, 0.0f, 10.0f), CFloat3(0.0f), 60.0f, 256, 256, camera));

	for (const bool collect : { false, true })
	{
		SCOPED_TRACE(collect ? "the update collects" : "the update does not collect");
		std::vector<SFrame>	reference;
		for (u32 run = 0; run < kRuns; ++run)
		{
			QwHost::CHostScene	scene;
			ASSERT_TRUE(scene.Read(sample.c_str(), stderr));
			ASSERT_TRUE(scene.Start(stderr));
			CParticleMediumCollection	&collection = scene.Collection();
			for (u32 f = 0; f < kFrames; ++f)
			{
				SCOPED_TRACE("run " + std::to_string(run) + ", frame " + std::to_string(f + 1));
				SUpdateTimeArgs	args;
				args.m_Dt = 1.0f / 60.0f;
				args.m_SecondDt = args.m_Dt;
				args.m_TotalTime = collection.TotalTime() + args.m_Dt;
				args.m_Collect = collect;
				collection.Update(args);
				collection.UpdateFence(CEvent::Infinite);

				CParticleStorage_MainMemory	*storage = BurstStorage(collection);
				ASSERT_NE(storage, nullptr);
				ASSERT_EQ(storage->ParticleCount(), 100000u);
				SFrame	frame;
				frame.m_SelfIDs = Words(*storage->MainStream(), "SelfID");
				ASSERT_EQ(frame.m_SelfIDs.size(), 100000u);
				// One emitter kicked them in order, nothing died yet.
				EXPECT_TRUE(StrictlyIncreasing(frame.m_SelfIDs)) << "the newborns left their spawn order";
				if (collect)
				{
					// The copies of the evolved pages, the first frame's newborns
					// among them (their ids pointed at the main pages they
					// joined): what is drawn this frame.
					const CParticleStream_MainMemory	&render = *storage->RenderStream();
					ASSERT_EQ(render.ParticleCount(), 100000u);
					EXPECT_EQ(Words(render, "_ParticleIdInSim"), StorageOrderIds(*storage->MainStream())) << "the render copies left the storage's page order";
				}

				QwHost::CTriangleCapture	capture;
				ASSERT_TRUE(scene.Renderer().RenderFrame(camera, capture));
				for (u32 b = 0; b < capture.BatchCount(); ++b)
				{
					for (const CFloat3 &v : capture.Positions(b))
						frame.m_Drawn.insert(frame.m_Drawn.end(), { v.x(), v.y(), v.z() });
				}
				ASSERT_EQ(frame.m_Drawn.size(), 100000u * 4 * 3) << "four vertices a billboard";
				if (run == 0)
					reference.push_back(std::move(frame));
				else
				{
					EXPECT_TRUE(frame.m_SelfIDs == reference[f].m_SelfIDs) << "another storage order than run 0";
					EXPECT_TRUE(frame.m_Drawn == reference[f].m_Drawn) << "drawn otherwise than in run 0";
				}
			}
			scene.Close();
		}
	}
}
