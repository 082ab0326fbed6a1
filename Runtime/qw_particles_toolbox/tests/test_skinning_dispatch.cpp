// Skinning requests: the table binding, the job split, the request checks,
// synchronous starts, waits and completion.
#include "skinning_test_utils.h"

#include "kr_caps_cpu.h"
#include "kr_scheduler.h"
#include "kr_thread_pool.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

using namespace Flarewisp;
using namespace SkinTest;

namespace
{
	// Exercises the route of a skinning request from the function table, through checks and job
	// splitting, to the wait that reports its completion. SRequest bundles one-bone streams,
	// vertices, a palette and a recorder whose callbacks note the job ranges, count completions
	// and can hold the jobs back. Its default request moves (1, 2, 3) by 10 along x, so an x of 11
	// in the output or bounds shows that skinning ran. An asynchronous start must be followed by a
	// successful wait, or by another start or a shutdown that waits for it, before the request's
	// storage goes away.
	class SkinningDispatch : public CToolboxTest
	{
	};

	// Records the (start, count) of every job; can hold the jobs until released.
	struct SJobRecorder
	{
		// Guards m_Ranges, which pooled jobs append to concurrently.
		std::mutex							m_Lock;
		std::vector<std::pair<u32, u32>>	m_Ranges;
		std::atomic<bool>					m_Hold{ false };
		std::atomic<u32>					m_Completions{ 0 };

		void	OnRange(u32 start, u32 count, const SSkinnerInput &)
		{
			// This runs as the pre-skin callback, so a held job has written no vertex yet. It
			// keeps its thread spinning, and a blocking wait cannot end until m_Hold is cleared.
			while (m_Hold.load())
				std::this_thread::yield();
			std::lock_guard<std::mutex>	lock(m_Lock);
			m_Ranges.emplace_back(start, count);
		}
		void	OnComplete(const SSkinnerInput &) { m_Completions.fetch_add(1); }

		// Jobs may arrive in any order, so the copy is sorted by start to make it comparable.
		std::vector<std::pair<u32, u32>>	Sorted()
		{
			std::lock_guard<std::mutex>	lock(m_Lock);
			std::vector<std::pair<u32, u32>>	r = m_Ranges;
			std::sort(r.begin(), r.end());
			return r;
		}
	};

	// m_Input points into the sibling members and the callbacks point at m_Recorder, so an
	// SRequest has to stay at one address and outlive its jobs.
	struct SRequest
	{
		CRawStreams<u8>			m_Streams;
		SVertices				m_In, m_Out;
		std::vector<CFloat4x4>	m_Palette;
		SSkinnerInput			m_Input;
		SJobRecorder			m_Recorder;

		explicit SRequest(u32 vertices)
		:	m_Streams(OneBone(vertices)), m_In(vertices, CFloat4(1, 2, 3, 0)), m_Out(vertices), m_Palette(1, Translation(10, 0, 0))
		{
			m_Input.m_SkinningStreams = &m_Streams;
			m_Input.m_InPositions = m_In.In3();
			m_Input.m_OutPositions = m_Out.Out();
			m_Input.m_PreSkinCallback = SSkinnerRangeCallback::Make<SJobRecorder, &SJobRecorder::OnRange>(&m_Recorder);
			m_Input.m_SkinCompleteCallback = SSkinnerCompleteCallback::Make<SJobRecorder, &SJobRecorder::OnComplete>(&m_Recorder);
		}
		TMemoryView<const CFloat4x4>	Palette() const { return TMemoryView<const CFloat4x4>(m_Palette.data(), u32(m_Palette.size())); }
	};
}

TEST_F(SkinningDispatch, StartupBindsTheTableAndRebindsOnCapabilityChanges)
{
	for (u32 i = 0; i < CSkinningHelper::kTableSize; ++i)
		EXPECT_EQ(CSkinningHelper::s_Skinners[i], CSkinningHelper::s_SkinnersSIMD[i]) << i;
	// The index combines the streams: 1 takes the positions driver, 3 adds normals and 7 adds
	// tangents. Index 6 lacks positions and falls to the general driver, and 8 selects the general
	// driver for 16-bit indices.
	EXPECT_EQ(CSkinningHelper::s_SkinnersSIMD[1], &CSkinningHelper::Skin_P_u8);
	EXPECT_EQ(CSkinningHelper::s_SkinnersSIMD[3], &CSkinningHelper::Skin_PN_u8);
	EXPECT_EQ(CSkinningHelper::s_SkinnersSIMD[7], &CSkinningHelper::Skin_PNT_u8);
	EXPECT_EQ(CSkinningHelper::s_SkinnersSIMD[6], &CSkinningHelper::Skin_Any_u8);
	EXPECT_EQ(CSkinningHelper::s_SkinnersSIMD[8], &CSkinningHelper::Skin_Any_u16);

	CPU::CCaps	*caps = CPU::MutableCaps();
	ASSERT_NE(caps, nullptr);
	const u64	enabled = caps->m_EnabledFeatures;
	{
		QwTest::CScopedCapture	log;
		// Cleared first, so that an entry found bound afterwards comes from the capability change,
		// although the feature mask set is the one already enabled.
		CSkinningHelper::ClearSkinners();
		caps->SetEnabledFeatures(enabled, true);
		EXPECT_TRUE(Logged(log, LogLevel_Info, "CPU Dispatch mapped implementation of Skeletal Skinner to 'SIMD'"));
		EXPECT_EQ(CSkinningHelper::s_Skinners[7], &CSkinningHelper::Skin_PNT_u8);
	}
	// Shutdown both empties the table and drops the listener; the next capability change must
	// leave the entries null.
	ParticlesToolbox::Shutdown();
	EXPECT_EQ(CSkinningHelper::s_Skinners[1], nullptr);
	caps->SetEnabledFeatures(enabled, true);					// no listener any more
	EXPECT_EQ(CSkinningHelper::s_Skinners[1], nullptr);
	{
		QwTest::CScopedCapture	log;
		ASSERT_TRUE(ParticlesToolbox::Startup());
		EXPECT_TRUE(Logged(log, LogLevel_Info, "CPU Dispatch mapped implementation of Skeletal Skinner to 'SIMD'"));
	}
}

TEST_F(SkinningDispatch, RequestsSplitIntoJobsOfAtLeastTheMinimum)
{
	struct SCase
	{
		u32		m_Vertices, m_Min, m_Max;
		// The job count is the vertex count divided by the minimum, rounded up, then capped. 5000
		// / 1024 gives 5 jobs of 1000. The remainder goes to the last job: 100000 over 64 jobs is
		// 1562 each, and the last takes 100000 - 63 x 1562 = 1594.
		u32		m_Jobs, m_PerJob, m_Last;
	};
	const SCase	cases[] =
	{
		{ 5000, 1024, 32, 5, 1000, 1000 },
		{ 5001, 1024, 32, 5, 1000, 1001 },
		{ 100, 1024, 32, 1, 100, 100 },
		{ 100, 10, 32, 4, 25, 25 },				// a minimum below 32 counts as 32
		{ 5000, 100, 0, 1, 5000, 5000 },		// no maximum: one job
		{ 100000, 32, 200, 64, 1562, 1594 },	// at most 64
		{ 100000, 100, 8, 8, 12500, 12500 },
	};
	// Starts out null and is shared by the cases; a start fills it in, and the matching wait must
	// be given the same pool.
	Threads::PAbstractPool	pool;
	for (const SCase &c : cases)
	{
		SRequest	request(c.m_Vertices);
		request.m_Input.m_MinVerticesPerJob = c.m_Min;
		request.m_Input.m_MaxJobs = c.m_Max;
		CSkeletalSkinnerSimple	skinner;
		skinner.AsyncSkinStart(request.Palette(), request.m_Input, pool, false);
		CAABB	bounds;
		ASSERT_TRUE(skinner.AsyncSkinWait(&bounds, true, pool)) << c.m_Vertices;
		// Read only after the wait, when no job can still be adding ranges.
		const std::vector<std::pair<u32, u32>>	ranges = request.m_Recorder.Sorted();
		ASSERT_EQ(ranges.size(), c.m_Jobs) << c.m_Vertices << "/" << c.m_Min << "/" << c.m_Max;
		for (u32 i = 0; i < c.m_Jobs; ++i)
		{
			// The ranges must join without gap or overlap, so job i starts at i times the common
			// size.
			EXPECT_EQ(ranges[i].first, i * c.m_PerJob);
			EXPECT_EQ(ranges[i].second, i + 1 < c.m_Jobs ? c.m_PerJob : c.m_Last);
		}
		// One completion per request, however many jobs it was split into.
		EXPECT_EQ(request.m_Recorder.m_Completions.load(), 1u);
		EXPECT_EQ(bounds.m_Min.x(), 11.0f);
		EXPECT_EQ(bounds.m_Max.z(), 3.0f);
		EXPECT_EQ(request.m_Out.m_Data.back().x(), 11.0f);
		EXPECT_FALSE(skinner.AsyncSkinWait(nullptr, true, pool));		// forgotten
	}
	EXPECT_NE(pool, nullptr);											// the default pool, written back
}

TEST_F(SkinningDispatch, BadRequestsLogOneErrorAndStartNothing)
{
	Threads::PAbstractPool	pool;
	struct SCase
	{
		const char	*m_Message;
		// Turns a valid request into a bad one. Views may point into spare, which the loop keeps
		// alive past the start.
		void		(*m_Break)(SRequest &r, SVertices &spare);
	};
	const SCase	cases[] =
	{
		{ "Skinner : Input stream is not properly aligned : P[", [](SRequest &r, SVertices &) {
			// Eight bytes off a 16-byte boundary; 99 elements keep the shifted view inside the
			// 100-element buffer.
			r.m_Input.m_InPositions = TStridedMemoryView<const CFloat3>(reinterpret_cast<const CFloat3*>(reinterpret_cast<const u8*>(r.m_In.m_Data.data()) + 8), 99, 16); } },
		{ "Skinner : Input stream has an invalid stride : P[16], N[32], T[", [](SRequest &r, SVertices &spare) {
			// 50 elements of 32 bytes cover exactly the 1600 bytes of spare, so only the stride is
			// at issue.
			r.m_Input.m_InNormals = TStridedMemoryView<const CFloat3>(reinterpret_cast<const CFloat3*>(spare.m_Data.data()), 50, 32);
			r.m_Input.m_OutNormals = spare.Out(); } },
		{ "Skinner : Output stream is missing", [](SRequest &r, SVertices &) {
			// A misaligned output gets the same message as an absent one, and so does the stride
			// of 24 in the next case.
			r.m_Input.m_OutPositions = TStridedMemoryView<CFloat4>(reinterpret_cast<CFloat4*>(reinterpret_cast<u8*>(r.m_Out.m_Data.data()) + 4), 100, 16); } },
		{ "Skinner : Output stream is missing", [](SRequest &r, SVertices &) {
			r.m_Input.m_OutPositions = TStridedMemoryView<CFloat4>(r.m_Out.m_Data.data(), 50, 24); } },
		{ "Skinner : Output stream is missing", [](SRequest &r, SVertices &) { r.m_Input.m_OutPositions = TStridedMemoryView<CFloat4>(); } },
		{ "Skinner : Stream holds fewer elements than the 100 vertices", [](SRequest &r, SVertices &) {
			r.m_Input.m_OutPositions = TStridedMemoryView<CFloat4>(r.m_Out.m_Data.data(), 99, 16); } },
		{ "Skinner : Bone index 1 is outside the palette of 1 matrices", [](SRequest &r, SVertices &) { r.m_Streams.m_I[42] = 1; } },
		{ "Skinner : Influence layout does not fit the streams", [](SRequest &r, SVertices &) { r.m_Streams.m_Count = 99; } },
		{ "Skinner : Influence layout does not fit the streams", [](SRequest &r, SVertices &) { r.m_Streams.m_MaxInfluences = 2; } },
		{ "Skinner : Influence layout does not fit the streams", [](SRequest &r, SVertices &) {
			r.m_Streams.m_MaxInfluences = 2;
			r.m_Streams.m_S = { 50, 20 };		// not ascending
			// Assigning m_S may reallocate it, so the raw pointer has to be taken again
			// afterwards.
			r.m_Streams.m_InfluenceRanges = r.m_Streams.m_S.data();
			r.m_Streams.m_InfluenceRangeCount = 2; } },
		{ "Skinner : Influence layout does not fit the streams", [](SRequest &r, SVertices &) {
			r.m_Streams.m_MaxInfluences = 2;
			// The entries are span starts: 20 vertices with one influence and 80 with two need 180
			// entries, while the one-bone streams were built with one per vertex.
			r.m_Streams.m_S = { 0, 20 };		// 20 + 2 x 80 entries needed
			r.m_Streams.m_InfluenceRanges = r.m_Streams.m_S.data();
			r.m_Streams.m_InfluenceRangeCount = 2; } },
	};
	for (const SCase &c : cases)
	{
		SRequest	request(100);
		SVertices	spare(100);
		c.m_Break(request, spare);
		QwTest::CScopedCapture	log;
		CSkeletalSkinnerSimple	skinner;
		skinner.AsyncSkinStart(request.Palette(), request.m_Input, pool, false);
		EXPECT_TRUE(Logged(log, LogLevel_Error, c.m_Message)) << c.m_Message;
		EXPECT_FALSE(skinner.InFlight());
		EXPECT_FALSE(skinner.AsyncSkinWait(nullptr, true, pool));
		// The output keeps its initial zero; skinning would have written 11.
		EXPECT_EQ(request.m_Out.m_Data[0].x(), 0.0f) << c.m_Message;
	}

	// An absent normals view may carry any stride; empty requests do nothing, silently.
	SRequest	request(100);
	request.m_Input.m_InNormals = TStridedMemoryView<const CFloat3>(nullptr, 0, 12);
	// Spans the three starts that follow, so the loop at the end covers the valid request and both
	// empty ones.
	QwTest::CScopedCapture	log;
	CSkeletalSkinnerSimple	skinner;
	skinner.AsyncSkinStart(request.Palette(), request.m_Input, pool, false);
	EXPECT_TRUE(skinner.AsyncSkinWait(nullptr, true, pool));
	request.m_Streams.m_VertexCount = 0;
	skinner.AsyncSkinStart(request.Palette(), request.m_Input, pool, false);
	EXPECT_FALSE(skinner.InFlight());
	request.m_Input.m_SkinningStreams = nullptr;
	skinner.AsyncSkinStart(request.Palette(), request.m_Input, pool, false);
	EXPECT_FALSE(skinner.InFlight());
	for (const QwTest::CCaptureListener::SMessage &m : log->Messages())
		EXPECT_LT(m.m_Level, LogLevel_Error) << m.m_Text;
}

TEST_F(SkinningDispatch, SynchronousStartsSkinAtOnceWithoutCompletion)
{
	SRequest				request(3000);
	Threads::PAbstractPool	pool;
	CSkeletalSkinnerSimple	skinner;
	skinner.AsyncSkinStart(request.Palette(), request.m_Input, pool, true);
	// Read without a wait: the synchronous start has finished the vertices by the time it returns.
	EXPECT_EQ(request.m_Out.m_Data[2999].x(), 11.0f);
	// The range is not split, but the pre-skin callback still runs for it.
	EXPECT_EQ(request.m_Recorder.Sorted(), (std::vector<std::pair<u32, u32>>{ { 0, 3000 } }));
	EXPECT_FALSE(skinner.AsyncSkinWait(nullptr, true, pool));
	// The completion callback belongs to a successful wait, and a synchronous start leaves nothing
	// to wait for.
	EXPECT_EQ(request.m_Recorder.m_Completions.load(), 0u);
}

TEST_F(SkinningDispatch, WaitsReportCompletionOnceAndASecondStartWaitsForTheFirst)
{
	SRequest				request(20000);
	Threads::PAbstractPool	pool;
	CSkeletalSkinnerSimple	skinner;
	// Set before the start, so no job can finish before the non-blocking wait looks at it.
	request.m_Recorder.m_Hold = true;
	skinner.AsyncSkinStart(request.Palette(), request.m_Input, pool, false);
	EXPECT_FALSE(skinner.AsyncSkinWait(nullptr, false, pool));			// held: not done
	EXPECT_TRUE(skinner.InFlight());
	// Must come before the second start, which blocks on the first request and would otherwise
	// never return.
	request.m_Recorder.m_Hold = false;

	// A second start first waits for the request in flight.
	SRequest	second(500);
	second.m_Palette[0] = Translation(0, -5, 0);
	skinner.AsyncSkinStart(second.Palette(), second.m_Input, pool, false);
	// The start itself completed the first request, so its callback has run without a wait from
	// the test.
	EXPECT_EQ(request.m_Recorder.m_Completions.load(), 1u);
	CAABB	bounds;
	ASSERT_TRUE(skinner.AsyncSkinWait(&bounds, true, pool));
	// (1, 2, 3) moved by -5 along y gives (1, -3, 3). Bounds left from the first request would
	// show a maximum x of 11.
	EXPECT_EQ(bounds.m_Min.y(), -3.0f);								// the second request's
	EXPECT_EQ(bounds.m_Max.x(), 1.0f);
	EXPECT_FALSE(skinner.AsyncSkinWait(&bounds, false, pool));
	EXPECT_EQ(request.m_Recorder.Sorted().size(), 20u);
}

TEST_F(SkinningDispatch, JobsWithoutPositionsReportTheEmptyBox)
{
	Threads::PAbstractPool	pool;
	CSkeletalSkinnerSimple	skinner;
	{
		// The same skinner and pool serve both requests, so bounds kept from this one would show
		// up in the next result.
		SRequest	warm(4096);				// leaves bounds in recycled jobs
		warm.m_Input.m_MinVerticesPerJob = 32;
		skinner.AsyncSkinStart(warm.Palette(), warm.m_Input, pool, false);
		ASSERT_TRUE(skinner.AsyncSkinWait(nullptr, true, pool));
	}
	SRequest	request(4096);
	SVertices	normalsIn(4096, CFloat4(0, 2, 0, 7)), normalsOut(4096);
	request.m_Input.m_MinVerticesPerJob = 32;
	request.m_Input.m_InPositions = TStridedMemoryView<const CFloat3>();
	request.m_Input.m_OutPositions = TStridedMemoryView<CFloat4>();
	request.m_Input.m_InNormals = normalsIn.In3();
	request.m_Input.m_OutNormals = normalsOut.Out();
	skinner.AsyncSkinStart(request.Palette(), request.m_Input, pool, false);
	CAABB	bounds;
	ASSERT_TRUE(skinner.AsyncSkinWait(&bounds, true, pool));
	// Minimum at the largest float and maximum at its negative: a box that leaves any other
	// unchanged when merged with it.
	EXPECT_EQ(bounds.m_Min.x(), 3.4028234663852886e38f);
	EXPECT_EQ(bounds.m_Max.z(), -3.4028234663852886e38f);
	EXPECT_NEAR(normalsOut.m_Data[4095].y(), 1.0f, 1e-3f);				// skinned and renormalised
}

TEST_F(SkinningDispatch, ShutdownWaitsForEveryPooledJob)
{
	SRequest				request(20000);
	Threads::PAbstractPool	pool;
	CSkeletalSkinnerSimple	skinner;
	request.m_Recorder.m_Hold = true;
	skinner.AsyncSkinStart(request.Palette(), request.m_Input, pool, false);
	// Shutdown blocks this thread while the jobs are held, so another thread has to release them.
	// The delay gives Shutdown time to be entered first.
	std::thread	releaser([&]
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		request.m_Recorder.m_Hold = false;
		CAABB	bounds;
		skinner.AsyncSkinWait(&bounds, true, pool);
	});
	ParticlesToolbox::Shutdown();
	// If Shutdown had returned without waiting, the hold would normally still be set here.
	EXPECT_FALSE(request.m_Recorder.m_Hold.load());
	EXPECT_EQ(request.m_Recorder.m_Completions.load(), 1u);
	// The thread refers to locals of this test, and destroying a joinable std::thread terminates
	// the program. The checks above are EXPECTs, which do not return early, so the join is
	// reached.
	releaser.join();
}
