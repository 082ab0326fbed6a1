// Compiles on several threads share a loaded vector field: the range hook of
// "sample" computes the field's value range once, under a lock, and every
// thread reads the same bound. The vector-field handler keeps a cached field
// consistent while threads load, unload and change the global frame, and
// converts first loads that a frame change overtook.
#include "kinds_test.h"

#include "cp_ir_ranges_builder.h"
#include "cp_ir_value_range.h"
#include "ps_resource_handlers.h"
#include "vector_field_file.h"
#include "hbo_fake_file_system.h"

#include "kr_message_stream.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace QwSamplersTest;
using namespace Flarewisp::Compiler::IR;

namespace
{
	class VectorFieldThreads : public KindsTest {};
}

TEST_F(VectorFieldThreads, TheGridRangeIsComputedOnceForAllCompiles)
{
	const TRefPtr<CParticleNodeSamplerData_VectorField>	node = CParticleNodeSamplerData_VectorField::CreateNode(m_Graph.Get());
	ASSERT_NE(node, nullptr);
	CResourceDescriptor_VectorField	*desc = node->ResourceDesc_VectorField();
	desc->m_DataSource = CResourceDescriptor_VectorField::Source_External;
	desc->m_VectorFieldResource = "fields/wind.qwvf";
	desc->m_Strength = 1.0f;
	PVectorField	field = Mem::New<CVectorField>();
	field->m_Dimensions = CUint4(64, 64, 64, 1);
	field->m_Data = CRefCountedMemoryBuffer::Alloc(64 * 64 * 64 * 3 * 4, 64);
	float	*values = field->m_Data->DataAs<float>();
	for (u32 i = 0; i < 64 * 64 * 64 * 3; ++i)
		values[i] = float(i % 1000) - 500.0f;
	desc->m_VectorField = TResourcePtr<CVectorField>(field.Get(), nullptr);
	node->PostBuild();
	m_S.Declare(*node, "vf", false);
	ASSERT_TRUE(m_S.Lower("outF3 = vf.sample(inF3);")) << m_S.MessageText();
	const std::vector<SCall>	calls = CSamplerScript::Calls(*m_S.m_IR);
	ASSERT_EQ(calls.size(), 1u);
	const SOp_Generic	*op = &m_S.m_IR->Function()->At(calls[0].m_Position);

	constexpr u32	kThreads = 8;
	SValueRange		ranges[kThreads];
	bool			ok[kThreads] = {};
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < kThreads; ++t)
	{
		threads.emplace_back([&, t]() {
			SIROptimizerOptions	options;
			options.m_Switches = kAllStagesAndSamplers;
			ok[t] = CParticleNodeSamplerData_VectorField::_SampleRange(m_S.m_IR.Get(), nullptr, &options, op, &ranges[t]);
		});
	}
	for (std::thread &t : threads)
		t.join();
	SValueRange	expected = SValueRange::Floats(0.0f, 0.0f);
	for (u32 c = 0; c < 3; ++c)
		expected.SetLaneFloat(c, -500.0f, 499.0f);
	for (u32 t = 0; t < kThreads; ++t)
	{
		EXPECT_TRUE(ok[t]);
		EXPECT_EQ(ranges[t], expected) << t;
	}
	EXPECT_EQ(field->m_HasValueRange, 1);
}

// Sixteen worker threads, each with its own kernel slot, build, animate and
// sample their own noise object of one procedural descriptor: every result
// matches the one a single thread computes.
TEST_F(VectorFieldThreads, EachThreadSlotOwnsItsNoise)
{
	const TRefPtr<CParticleNodeSamplerData_VectorField>	node = CParticleNodeSamplerData_VectorField::CreateNode(m_Graph.Get());
	ASSERT_NE(node, nullptr);
	CResourceDescriptor_VectorField	*desc = node->ResourceDesc_VectorField();
	ASSERT_TRUE(desc->Build());
	constexpr u32	kThreads = 16;
	const auto	sample = [](CResourceDescriptor_VectorField::CNoise &noise, u32 t)
	{
		noise.SetTime(0.125f * float(t));
		return noise.SampleVector<EFastNoiseInterpolation::Cubic>(CFloat4(0.5f, 1.5f, 2.5f, 0.0f));
	};
	std::vector<CFloat4>	expected(kThreads);
	{
		CResourceDescriptor_VectorField	*reference = node->ResourceDesc_VectorField();
		CResourceDescriptor_VectorField::CNoise	*noise = reference->GetThreadNoise(200);
		ASSERT_NE(noise, nullptr);
		for (u32 t = 0; t < kThreads; ++t)
			expected[t] = sample(*noise, t);
	}
	std::vector<CFloat4>	results(kThreads);
	std::vector<CResourceDescriptor_VectorField::CNoise*>	noises(kThreads, nullptr);
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < kThreads; ++t)
		threads.emplace_back([&, t]
		{
			noises[t] = desc->GetThreadNoise(t);
			if (noises[t] != nullptr)
				for (u32 i = 0; i < 4; ++i)
					results[t] = sample(*noises[t], t);
		});
	for (std::thread &th : threads)
		th.join();
	for (u32 t = 0; t < kThreads; ++t)
	{
		ASSERT_NE(noises[t], nullptr) << t;
		EXPECT_EQ(noises[t], desc->NoiseSlot(t + 1).m_Noise) << t;
		EXPECT_EQ(results[t], expected[t]) << t;
	}
}

// Eight kernel threads sample one grid descriptor and one procedural
// descriptor at once: the grid is only read, each thread animates only its
// own noise object, and every thread gets the single-thread answers.
TEST_F(VectorFieldThreads, EightThreadsSampleOneGridAndOneProceduralDescriptor)
{
	const TRefPtr<CParticleNodeSamplerData_VectorField>	node = CParticleNodeSamplerData_VectorField::CreateNode(m_Graph.Get());
	ASSERT_NE(node, nullptr);
	CResourceDescriptor_VectorField	*desc = node->ResourceDesc_VectorField();
	ASSERT_TRUE(desc->Build());
	const CParticleSamplerDescriptor_VectorField	*procedural = static_cast<const CParticleSamplerDescriptor_VectorField*>(desc->m_SamplerDescriptor.Get());
	ASSERT_NE(procedural, nullptr);

	PVectorField	field = Mem::New<CVectorField>();
	field->m_Dimensions = CUint4(8, 8, 8, 2);
	field->m_BoundsMax = CFloat4(1.0f);
	field->m_Data = VectorFieldKernels::AllocVoxelBuffer(8 * 8 * 8 * 2 * 12);
	float	*values = field->m_Data->DataAs<float>();
	for (u32 i = 0; i < 8 * 8 * 8 * 2 * 3; ++i)
		values[i] = float(i % 97) * 0.25f;
	PParticleSamplerDescriptor_VectorField_Grid	grid = Mem::New<CParticleSamplerDescriptor_VectorField_Grid>();
	ASSERT_TRUE(grid->SetupFromVectorField(*field, CFloat4x4::Identity(), 0xF, 2, 1.0f));

	constexpr u32	kThreads = 8;
	constexpr u32	kCount = 64;
	std::vector<CFloat3>	positions(kCount);
	std::vector<float>		times(kCount);
	for (u32 i = 0; i < kCount; ++i)
	{
		positions[i] = CFloat3(0.07f * float(i), 1.0f - 0.013f * float(i), 0.5f + 0.031f * float(i));
		times[i] = 0.05f * float(i);
	}
	auto	run = [&](std::vector<CFloat3> &gridOut, std::vector<CFloat3> &noiseOut)
	{
		gridOut.assign(kCount, CFloat3(0.0f));
		noiseOut.assign(kCount, CFloat3(0.0f));
		const TStridedMemoryView<const CFloat3>	p(positions.data(), kCount);
		bool	ok = grid->SampleAtTimes(p, TStridedMemoryView<const float>(times.data(), kCount), TStridedMemoryView<CFloat3>(gridOut.data(), kCount));
		ok &= procedural->Sample(p, TStridedMemoryView<CFloat3>(noiseOut.data(), kCount), 0.5f);
		return ok;
	};
	std::vector<CFloat3>	expectedGrid, expectedNoise;
	ASSERT_TRUE(run(expectedGrid, expectedNoise));

	std::vector<std::vector<CFloat3>>	gridOut(kThreads), noiseOut(kThreads);
	bool	ok[kThreads] = {};
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < kThreads; ++t)
		threads.emplace_back([&, t]
		{
			if (!CCurrentThread::RegisterUserThread().Valid())
				return;
			ok[t] = true;
			for (u32 i = 0; i < 4; ++i)
				ok[t] &= run(gridOut[t], noiseOut[t]);
			CCurrentThread::UnregisterUserThread();
		});
	for (std::thread &th : threads)
		th.join();
	for (u32 t = 0; t < kThreads; ++t)
	{
		ASSERT_TRUE(ok[t]) << t;
		EXPECT_EQ(gridOut[t], expectedGrid) << t;
		EXPECT_EQ(noiseOut[t], expectedNoise) << t;
	}
}

// Loads and unloads of one cached field race global frame changes: each
// change converts the field under the handler's lock, so the field a holder
// keeps ends in the final frame and the counts of loads balance.
TEST_F(VectorFieldThreads, LoadsUnloadsAndFrameChangesFromThreads)
{
	const ECoordinateFrame	savedFrame = CCoordinateFrame::GlobalFrame();
	CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
	QwHboTest::CFakeFileSystem	fs;
	QwVectorFieldTest::SFileHeader	h;
	h.m_Dims[1] = 4;
	fs.Put("fields/wind.qwvf", h.Bytes(h.Payload()));
	CResourceHandlerVectorField	handler(&fs);
	ASSERT_TRUE(handler.Setup());
	const SFilePackPath	path(nullptr, CString("fields/wind.qwvf"));
	CMessageStream		messages;
	CVectorField		*held = handler.LoadFile(&fs, path, SResourceLoadControl(false, true), messages);
	ASSERT_NE(held, nullptr);
	const u32			typeId = TResourceRouter<CVectorField>::ResourceTypeID();

	constexpr u32		kLoaders = 4;
	std::vector<std::thread>	threads;
	bool				same[kLoaders] = {};
	for (u32 t = 0; t < kLoaders; ++t)
		threads.emplace_back([&, t]
		{
			same[t] = true;
			for (u32 i = 0; i < 40; ++i)
			{
				CMessageStream	local;
				CVectorField	*field = handler.LoadFile(&fs, path, SResourceLoadControl(false, true), local);
				same[t] &= field == held;
				handler.Unload(nullptr, typeId, field);
			}
		});
	threads.emplace_back([]
	{
		for (u32 i = 0; i < 8; ++i)
			CCoordinateFrame::SetGlobalFrame((i & 1) == 0 ? Right_Handed_Z_Up : Right_Handed_Y_Up);
		CCoordinateFrame::SetGlobalFrame(Right_Handed_Z_Up);
	});
	for (std::thread &th : threads)
		th.join();
	for (u32 t = 0; t < kLoaders; ++t)
		EXPECT_TRUE(same[t]) << t;
	EXPECT_EQ(held->m_CoordinateFrame, Right_Handed_Z_Up);
	EXPECT_EQ(held->m_Dimensions, CUint4(2u, 2u, 4u, 1u));
	EXPECT_EQ(handler.LoadCount(path.FullPath()), 1u);
	handler.Unload(nullptr, typeId, held);
	EXPECT_EQ(handler.CachedCount(), 0u);
	CCoordinateFrame::SetGlobalFrame(savedFrame);
}

// First loads of many files race global frame changes: every other read
// asks a frame thread for a change once it has read its file (before it is
// cached, when the handler's walk cannot see it) and goes on at once, so
// changes land in the middle of other loads too. A field read before a
// change and cached after the walk is converted as it is cached: every field
// ends in the last frame.
TEST_F(VectorFieldThreads, FirstLoadsRacingFrameChangesEndInTheLastFrame)
{
	const ECoordinateFrame	savedFrame = CCoordinateFrame::GlobalFrame();
	CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
	QwHboTest::CFakeFileSystem	fs;
	QwVectorFieldTest::SFileHeader	h;
	h.m_Dims[1] = 4;
	const std::string	bytes = h.Bytes(h.Payload());
	constexpr u32		kLoaders = 4, kFiles = 40;
	auto	pathOf = [](u32 t, u32 i) { return "fields/f" + std::to_string(t) + "_" + std::to_string(i) + ".qwvf"; };
	for (u32 t = 0; t < kLoaders; ++t)
		for (u32 i = 0; i < kFiles; ++i)
			fs.Put(pathOf(t, i), bytes);
	CResourceHandlerVectorField	handler(&fs);
	ASSERT_TRUE(handler.Setup());

	std::mutex				lock;
	std::condition_variable	wake;
	u32						requests = 0, served = 0, loadersLeft = kLoaders;
	std::atomic<u32>		closes{ 0 };
	fs.m_OnReadClosed = [&](const std::string &)
	{
		if ((closes.fetch_add(1) & 1) != 0)
			return;
		std::unique_lock<std::mutex>	l(lock);
		const u32	ticket = ++requests;
		wake.notify_all();
		// The change itself may wait for the handler's lock, held by a load.
		wake.wait(l, [&] { return served >= ticket; });
	};
	std::thread	frames([&]
	{
		std::unique_lock<std::mutex>	l(lock);
		for (;;)
		{
			wake.wait(l, [&] { return requests > served || loadersLeft == 0; });
			if (requests == served)
				return;
			l.unlock();
			CCoordinateFrame::SetGlobalFrame(CCoordinateFrame::GlobalFrame() == Right_Handed_Y_Up ? Right_Handed_Z_Up : Right_Handed_Y_Up);
			l.lock();
			++served;
			wake.notify_all();
		}
	});
	std::vector<std::vector<CVectorField*>>	held(kLoaders);
	std::vector<std::thread>	loaders;
	for (u32 t = 0; t < kLoaders; ++t)
		loaders.emplace_back([&, t]
		{
			for (u32 i = 0; i < kFiles; ++i)
			{
				CMessageStream	local;
				held[t].push_back(handler.LoadFile(&fs, SFilePackPath(nullptr, CString(pathOf(t, i).c_str())), SResourceLoadControl(false, false), local));
			}
			std::lock_guard<std::mutex>	l(lock);
			--loadersLeft;
			wake.notify_all();
		});
	for (std::thread &th : loaders)
		th.join();
	frames.join();
	fs.m_OnReadClosed = nullptr;
	EXPECT_EQ(served, kLoaders * kFiles / 2);

	const ECoordinateFrame	last = CCoordinateFrame::GlobalFrame();
	const CUint4			dims = last == Right_Handed_Z_Up ? CUint4(2u, 2u, 4u, 1u) : CUint4(2u, 4u, 2u, 1u);
	const u32	typeId = TResourceRouter<CVectorField>::ResourceTypeID();
	for (u32 t = 0; t < kLoaders; ++t)
		for (u32 i = 0; i < kFiles; ++i)
		{
			CVectorField	*field = held[t][i];
			ASSERT_NE(field, nullptr) << t << " " << i;
			EXPECT_EQ(field->m_CoordinateFrame, last) << t << " " << i;
			EXPECT_EQ(field->m_Dimensions, dims) << t << " " << i;
			handler.Unload(nullptr, typeId, field);
		}
	EXPECT_EQ(handler.CachedCount(), 0u);
	CCoordinateFrame::SetGlobalFrame(savedFrame);
}
