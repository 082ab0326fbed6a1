// Eight threads sample one recorded event stream at once (events, a field,
// the duration) while its simulation cache is reloaded again and again,
// between their updates as updates and reloads alternate in the runtime:
// every update reads one whole version of the stream, the latest loaded.
#include "resource_world.h"
#include "event_stream_cache.h"

#include "ps_resource_handlers.h"
#include "ps_samplers_event_stream.h"
#include "ps_updater_cpu_eval_contexts.h"
#include "kr_message_stream.h"

#include <atomic>
#include <barrier>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
	using namespace QwResourceTest;
	using namespace QwEventStreamTest;

	const char	kPath[] = "caches/stream.qwsc";

	// Paths are read as given (no packs are mounted in the fake file system).
	class CDirectCacheHandler : public CResourceHandlerSimulationCache
	{
	public:
		explicit CDirectCacheHandler(IFileSystem *fs) : CResourceHandlerSimulationCache(fs) {}
		CRefCountedObject	*Load(CResourceManager *, u32 typeId, const CString &path, bool, const SResourceLoadControl &control, CMessageStream &messages) override
		{
			return IsType(typeId) ? LoadFile(m_FileSystem, SFilePackPath(nullptr, path), control, messages) : nullptr;
		}
		bool	ReloadPath(const char *path) { return ReloadFile(m_FileSystem, SFilePackPath(nullptr, CString(path))); }
	};

	u32		FloatBits(float f) { u32 u; memcpy(&u, &f, 4); return u; }

	// Version v: two points at time 0, then 2 + v points at time v (so v
	// events after the first frame, and a duration of v); the position of
	// record r is (100 v + 10 r + k) in channel k.
	std::string	Version(u32 v)
	{
		const std::vector<SCacheField>	fields = { { "position", 3, 1 }, { "id", 1, 0 } };
		auto	frame = [&](float time, u32 points)
		{
			return SCacheFrame{ time, points, points, Block(fields, points, [v](u32 f, u32 r, u32 k) { return f == 0 ? FloatBits(float(100 * v + 10 * r + k)) : r; }) };
		};
		const std::vector<u8>	bytes = CacheBytes(fields, { frame(0.0f, 2), frame(float(v), 2 + v) });
		return std::string(bytes.begin(), bytes.end());
	}

	class EventStreamThreads : public ResourceDescTest
	{
	protected:
		void	SetUp() override
		{
			ResourceDescTest::SetUp();
			ASSERT_TRUE(m_Handler.Setup());
			ASSERT_TRUE(m_Manager.Mapper().RegisterHandler<CSimulationCache>(&m_Handler));
		}
		void	TearDown() override
		{
			ResourceDescTest::TearDown();
			m_Manager.Mapper().UnregisterHandler<CSimulationCache>(&m_Handler);
		}

		CDirectCacheHandler	m_Handler{ &m_Fs };
	};
}

TEST_F(EventStreamThreads, EightThreadsSampleOneStreamWhileItsCacheIsReloaded)
{
	constexpr u32	kVersions = 12, kThreads = 8, kParticles = 64;
	m_Fs.Put(kPath, Version(1));
	const PResourceDescriptor_EventStream	desc = New<CResourceDescriptor_EventStream>();
	ASSERT_NE(desc, nullptr);
	Set(desc.Get(), "EventStreamResource", CString(kPath));
	Set(desc.Get(), "EventSource", CResourceDescriptor_EventStream::Source_External);
	ASSERT_TRUE(desc->Build());
	ASSERT_NE(desc->SimCache(), nullptr);
	ASSERT_TRUE(desc->SimCache()->HasData());
	const PParticleSamplerCPU_EventStream	sampler = CParticleSamplerCPU_EventStream::CreateFromResource(nullptr, desc.Get(), kInvalidIndex, 0);
	ASSERT_NE(sampler, nullptr);

	// Each version is read by three updates of the eight threads at once; the
	// loader reloads between them, while the threads wait, as updates and
	// reloads alternate in the runtime.
	std::barrier		sync(kThreads + 1);
	std::atomic<u32>	bad{ 0 };
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < kThreads; ++t)
		threads.emplace_back([&]
		{
			std::vector<CInt3>		generated(kParticles);
			std::vector<CInt2>		previous(kParticles, CInt2(0, 0));
			std::vector<float>		starts(kParticles, 0.5f), endOffsets(kParticles, 0.0f), windowEnd(1, 1000.0f);
			std::vector<u32>		elements(kParticles);
			std::vector<CFloat3>	positions(kParticles);
			for (u32 i = 0; i < kParticles; ++i)
				elements[i] = i % 2;
			for (u32 v = 1; v <= kVersions; ++v)
			{
				for (u32 update = 0; update < 3; ++update)
				{
					CParticleEvaluationContext	eval;
					eval.m_TimeWindowEnd = TStridedMemoryView<const float>(windowEnd.data(), 1, 0);
					float	duration = -1.0f;
					sampler->Duration(nullptr, TStridedMemoryView<float>(&duration, 1, 0));
					bool	ok = duration == float(v);
					// Window [0.5, 1000): the v points new in the second frame
					// (event 1).
					sampler->Generate(&eval, TStridedMemoryView<CInt3>(generated.data(), kParticles), TStridedMemoryView<const CInt2>(previous.data(), kParticles),
									  TStridedMemoryView<const float>(starts.data(), kParticles), TStridedMemoryView<const float>(endOffsets.data(), kParticles));
					for (u32 i = 0; i < kParticles; ++i)
						ok &= generated[i].x() == 1 && generated[i].y() == s32(v);
					// The positions of records 0 and 1 of the first frame.
					const float	zero = 0.0f;
					sampler->SampleField(nullptr, SParticleEvaluationBuffer(positions.data(), kParticles, 12, BaseType_Float3), 0,
										 TStridedMemoryView<const u32>(elements.data(), kParticles), TStridedMemoryView<const float>(&zero, kParticles, 0));
					for (u32 i = 0; i < kParticles; ++i)
					{
						const float	x = float(100 * v + 10 * (i % 2));
						ok &= positions[i] == CFloat3(x, x + 1.0f, x + 2.0f);
					}
					bad.fetch_add(ok ? 0 : 1);
				}
				sync.arrive_and_wait();		// the updates of v are done
				sync.arrive_and_wait();		// v + 1 is loaded
			}
		});
	for (u32 v = 1; v <= kVersions; ++v)
	{
		sync.arrive_and_wait();
		if (v < kVersions)
		{
			m_Fs.Put(kPath, Version(v + 1));
			EXPECT_TRUE(m_Handler.ReloadPath(kPath)) << v + 1;
		}
		sync.arrive_and_wait();
	}
	for (std::thread &th : threads)
		th.join();
	EXPECT_EQ(bad.load(), 0u);
	m_Log->Take();
}
