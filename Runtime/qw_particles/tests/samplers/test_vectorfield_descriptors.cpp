// The vector-field runtime descriptors' sampling: the grid descriptor through
// its chosen kernels (matrices, strength, one-frame times, the processor
// variant and its re-selection), and the procedural descriptor in the global
// frame, per thread.
#include "resource_world.h"

#include "ps_samplers_vectorfield.h"

#include "kr_caps_cpu.h"
#include "kr_half_float.h"

#include <cmath>
#include <limits>
#include <thread>

namespace
{
	using namespace QwResourceTest;
	typedef CResourceDescriptor_VectorField	D;
	typedef CParticleSamplerDescriptor_VectorField_Grid	G;
	typedef CParticleSamplerDescriptor_VectorField_Default	P;

	// X × Y × Z × F Fp32 voxels holding (x, y, z + 10·f), spanning [0, X) × [0, Y) × [0, Z).
	PVectorField	IndexField(u32 x, u32 y, u32 z, u32 frames)
	{
		// The format is left at the default of CVectorField, and the loop below relies on that
		// default being the 32-bit float one.
		PVectorField	field = Mem::New<CVectorField>();
		field->m_Dimensions = CUint4(x, y, z, frames);
		field->m_BoundsMin = CFloat4(0.0f, 0.0f, 0.0f, 0.0f);
		field->m_BoundsMax = CFloat4(float(x), float(y), float(z), float(frames));
		// Twelve bytes per voxel are three floats. The cast widens the product to 64 bits before
		// the first multiplication.
		field->m_Data = VectorFieldKernels::AllocVoxelBuffer(u64(x) * y * z * frames * 12);
		float	*v = field->m_Data->DataAs<float>();
		// Runs along x first, then y, z and the frames, the voxel order the kernels index by. In a
		// 4 x 4 x 4 field, voxel (1, 2, 3) of frame 2 is number 1 + 4 * (2 + 4 * (3 + 4 * 2)) =
		// 185.
		u32	i = 0;
		for (u32 f = 0; f < frames; ++f)
			for (u32 k = 0; k < z; ++k)
				for (u32 j = 0; j < y; ++j)
					for (u32 h = 0; h < x; ++h, ++i)
					{
						v[3 * i] = float(h);
						v[3 * i + 1] = float(j);
						// Only z carries the frame, so one sample tells both: voxel z 3 of frame 2
						// holds 23.
						v[3 * i + 2] = float(k + 10 * f);
					}
		return field;
	}

	CFloat3	SampleOne(const G &grid, const CFloat3 &p)
	{
		// The fill value is one that no field here holds, so an element left unwritten fails the
		// caller's comparison.
		CFloat3	out(-99.0f);
		EXPECT_TRUE(grid.Sample(TStridedMemoryView<const CFloat3>(&p, 1), TStridedMemoryView<CFloat3>(&out, 1), 0.0f));
		return out;
	}

	TEST(VectorFieldGridDescriptor, SamplesThroughItsKernels)
	{
		PParticleSamplerDescriptor_VectorField_Grid	grid = Mem::New<G>();
		const CFloat3	p(1.7f, 2.2f, 3.9f);
		CFloat3	out(-99.0f);
		// Without a setup there are no kernels: the call answers false and leaves the output as it
		// was.
		EXPECT_FALSE(grid->Sample(TStridedMemoryView<const CFloat3>(&p, 1), TStridedMemoryView<CFloat3>(&out, 1), 0.0f));
		EXPECT_EQ(out, CFloat3(-99.0f));

		PVectorField	field = IndexField(4, 4, 4, 1);
		ASSERT_TRUE(grid->SetupFromVectorField(*field, CFloat4x4::Identity(), 0, 0, 1.0f));
		ASSERT_TRUE(grid->HasKernels());
		// Each cell is one unit wide, so Point sampling takes the floor of each coordinate: (1.7,
		// 2.2, 3.9) reads voxel (1, 2, 3).
		EXPECT_EQ(SampleOne(*grid, p), CFloat3(1.0f, 2.0f, 3.0f));
		grid->SetStrength(2.0f);
		EXPECT_EQ(SampleOne(*grid, p), CFloat3(2.0f, 4.0f, 6.0f));
		grid->SetStrength(0.0f);
		EXPECT_EQ(SampleOne(*grid, p), CFloat3(0.0f));
		// The samples that follow expect unscaled voxel values.
		grid->SetStrength(1.0f);

		// One frame: the times are never read.
		const float	nan = std::numeric_limits<float>::quiet_NaN();
		EXPECT_TRUE(grid->SampleAtTimes(TStridedMemoryView<const CFloat3>(&p, 1), TStridedMemoryView<const float>(&nan, 1, 0), TStridedMemoryView<CFloat3>(&out, 1)));
		EXPECT_EQ(out, CFloat3(1.0f, 2.0f, 3.0f));

		// Point, wrapped, four frames over [0, 4): the time kernel reads frame 2 at t = 2.5.
		PVectorField	animated = IndexField(4, 4, 4, 4);
		// The same descriptor is set up again, which replaces its data, dimensions and kernels.
		ASSERT_TRUE(grid->SetupFromVectorField(*animated, CFloat4x4::Identity(), 0xF, 0, 1.0f));
		const float	t = 2.5f;
		EXPECT_TRUE(grid->SampleAtTimes(TStridedMemoryView<const CFloat3>(&p, 1), TStridedMemoryView<const float>(&t, 1), TStridedMemoryView<CFloat3>(&out, 1)));
		// The time extent is 4, so 2.5 scales to 0.625 and 0.625 * 4 floors to frame 2: z is 3 +
		// 10 * 2.
		EXPECT_EQ(out, CFloat3(1.0f, 2.0f, 23.0f));
		// A placement moved by +1 along x reads one voxel lower.
		CFloat4x4	moved = CFloat4x4::Identity();
		// Row 3 holds the translation. The field moves, not the position, so x 1.7 becomes 0.7 in
		// field space and reads voxel 0.
		moved[3] = CFloat4(1.0f, 0.0f, 0.0f, 1.0f);
		grid->SetTransform(moved);
		// Sample passes no time per element and reads frame 0, hence z 3 and not the 23 of the
		// timed call.
		EXPECT_EQ(SampleOne(*grid, p), CFloat3(0.0f, 2.0f, 3.0f));
	}

	TEST(VectorFieldGridDescriptor, DegenerateBoundsGiveZeroScales)
	{
		PParticleSamplerDescriptor_VectorField_Grid	grid = Mem::New<G>();
		PVectorField	field = IndexField(4, 4, 4, 2);
		field->m_BoundsMax = CFloat4(0.0f, 4.0f, 4.0f, 0.0f);		// x and time extents 0
		ASSERT_TRUE(grid->SetupFromVectorField(*field, CFloat4x4::Identity(), 0, 0, 1.0f));
		// The time scale sits in the w of row 3. An extent of 0 must give a scale of 0, since
		// dividing by it would spread infinities or NaNs into the indices.
		EXPECT_EQ(grid->m_GridMatrix[3].w(), 0.0f);
		// The x column takes a share from each input axis and from the translation, so all four
		// rows must be 0 for the grid x to stay at 0.
		for (u32 r = 0; r < 4; ++r)
			EXPECT_EQ(grid->m_GridMatrix[r].x(), 0.0f);
		EXPECT_EQ(SampleOne(*grid, CFloat3(3.5f, 1.5f, 1.5f)).x(), 0.0f);
		const CFloat3	p(1.5f);
		const float		t = 100.0f;
		CFloat3	out;
		EXPECT_TRUE(grid->SampleAtTimes(TStridedMemoryView<const CFloat3>(&p, 1), TStridedMemoryView<const float>(&t, 1), TStridedMemoryView<CFloat3>(&out, 1)));
		// Position z 1.5 reads voxel 1 of frame 0; frame 1 would give 11.
		EXPECT_EQ(out.z(), 1.0f);		// frame 0 whatever the time
	}

	TEST(VectorFieldGridDescriptor, SetupFromArraysCopiesCheckedCounts)
	{
		PParticleSamplerDescriptor_VectorField_Grid	grid = Mem::New<G>();
		const CFloat4	lo(0.0f), hi(2.0f, 2.0f, 2.0f, 1.0f);
		std::vector<CFloat3>	floats(8);
		std::vector<half3>		halves(8);
		for (u32 i = 0; i < 8; ++i)
		{
			// Only x varies, so it names the voxel; the constant y and z show that the components
			// keep their order.
			floats[i] = CFloat3(float(i), 0.5f, -1.0f);
			halves[i] = half3{ HalfFloat::FromFloat(float(i)), HalfFloat::FromFloat(0.5f), HalfFloat::FromFloat(-1.0f) };
		}
		const CUint4	dims(2u, 2u, 2u, 1u);
		const CFloat4x4	identity = CFloat4x4::Identity();
		// Seven elements for 2 * 2 * 2 * 1 = 8 voxels are refused before anything is stored.
		EXPECT_FALSE(grid->SetupFromFloatArray(dims, lo, hi, TMemoryView<const CFloat3>(floats.data(), 7), identity, 1.0f, 1.0f, 0, 0));
		EXPECT_EQ(grid->m_Data, nullptr);
		// The voxel count is 2 to the power 48, whose low 32 bits are all 0. A product kept in 32
		// bits would match the empty array and be accepted.
		EXPECT_FALSE(grid->SetupFromFloatArray(CUint4(0x10000u, 0x10000u, 0x10000u, 1u), lo, hi, TMemoryView<const CFloat3>(floats.data(), 0), identity, 1.0f, 1.0f, 0, 0));
		// A zero dimension needs 0 voxels and gets 0, so this succeeds, yet the grid holds no
		// data.
		EXPECT_TRUE(grid->SetupFromFloatArray(CUint4(2u, 0u, 2u, 1u), lo, hi, TMemoryView<const CFloat3>(), identity, 1.0f, 1.0f, 0, 0));
		EXPECT_EQ(grid->m_Data, nullptr);
		for (u32 half = 0; half < 2; ++half)
		{
			ASSERT_TRUE(half != 0 ? grid->SetupFromHalfArray(dims, lo, hi, TMemoryView<const half3>(halves.data(), 8), identity, 2.0f, 1.0f, 0, 0)
								  : grid->SetupFromFloatArray(dims, lo, hi, TMemoryView<const CFloat3>(floats.data(), 8), identity, 2.0f, 1.0f, 0, 0));
			// Format 1 is the float layout and 2 the half one.
			EXPECT_EQ(grid->m_Format, 1u + half);
			floats[7].x() = 100.0f;		// a copy: later edits do not reach the grid
			// Position 1.5 on each axis reads voxel (1, 1, 1), number 1 + 2 + 4 = 7, which holds
			// (7, 0.5, -1). The strength of 2 doubles it.
			EXPECT_EQ(SampleOne(*grid, CFloat3(1.5f, 1.5f, 1.5f)), CFloat3(14.0f, 1.0f, -2.0f));
			floats[7].x() = 7.0f;
		}
	}

	class VectorFieldDispatch : public ResourceDescTest
	{
	protected:
		// Runs after a failed ASSERT too, so tables injected by a test body do not stay installed
		// for the tests after it.
		void	TearDown() override
		{
			VectorFieldKernels::OverrideWideTables(nullptr, nullptr);
			ResourceDescTest::TearDown();
		}
	};

	TEST_F(VectorFieldDispatch, TakesTheWidestFilledVariantAndFollowsTheCapabilities)
	{
		CPU::CCaps	*caps = CPU::MutableCaps();
		if (caps == nullptr)
			GTEST_SKIP() << "no capability record";
		const u64	saved = caps->m_EnabledFeatures;
		// A renamed copy of the generic table: the name shows which variant was chosen, while the
		// kernels behind it run on any processor, whatever features are claimed below.
		VectorFieldKernels::SKernelTable	wide = VectorFieldKernels::GenericTable();
		wide.m_Name = "AVX2-F16C";
		VectorFieldKernels::OverrideWideTables(nullptr, &wide);
		// Written straight into the field before the grid exists, so the first setup already
		// selects with these bits.
		caps->m_EnabledFeatures = saved | CPU::FeatureBit(CPU::Feature_F16C) | CPU::FeatureBit(CPU::Feature_AVX2_ALU) | CPU::FeatureBit(CPU::Feature_AVX2_Gather);

		PParticleSamplerDescriptor_VectorField_Grid	grid = Mem::New<G>();
		// 0x3C00 is 1.0 as a half. With all voxels alike, the sampled value does not depend on the
		// position or the blend weights.
		std::vector<u16>	halves(16 * 16 * 16 * 3, 0x3C00);
		PVectorField	field = Mem::New<CVectorField>();
		field->m_Format = CVectorField::DataType_Fp16;
		field->m_Dimensions = CUint4(16u, 16u, 16u, 1u);
		field->m_BoundsMax = CFloat4(1.0f);
		field->m_Data = VectorFieldKernels::AllocVoxelBuffer(halves.size() * 2);
		std::memcpy(field->m_Data->Data(), halves.data(), halves.size() * 2);
		// Empties the log, so that the next Take returns only what the setup wrote.
		m_Log->Take();
		ASSERT_TRUE(grid->SetupFromVectorField(*field, CFloat4x4::Identity(), 0, 1, 1.0f));
		EXPECT_TRUE(m_Log->Take().empty());		// no kernels before: nothing logged
		EXPECT_STREQ(grid->DispatchName(), "AVX2-F16C");
		// Entry 13 is half format, Trilinear, power-of-two sides: 8 * 1 + 2 * 2 + 1.
		EXPECT_EQ(grid->m_SampleKernel, wide.m_NoTime[13]);
		EXPECT_EQ(grid->m_SampleAtTimeKernel, wide.m_Time[13]);
		ASSERT_TRUE(grid->SetupFromVectorField(*field, CFloat4x4::Identity(), 0, 1, 1.0f));
		// The clearing step logs (no variant fills format 0: the last tried), the binding step does not.
		EXPECT_EQ(m_Log->Take(), std::vector<std::string>{ "1:CPU Dispatch mapped implementation of VectorField sampler to 'Generic SIMD'" });
		EXPECT_STREQ(grid->DispatchName(), "AVX2-F16C");
		EXPECT_EQ(SampleOne(*grid, CFloat3(0.5f)), CFloat3(1.0f));

		// A capability change reselects: without F16C only the generic kernels remain.
		caps->SetEnabledFeatures(saved & ~CPU::FeatureBit(CPU::Feature_F16C));
		EXPECT_STREQ(grid->DispatchName(), "Generic SIMD");
		// The descriptor's own kernel pointers must follow the change without another setup.
		EXPECT_EQ(grid->m_SampleKernel, VectorFieldKernels::GenericTable().m_NoTime[13]);
		caps->SetEnabledFeatures(saved);
		// Sets the field outright as well, so the record ends with exactly the saved bits whatever
		// the call above stores.
		caps->m_EnabledFeatures = saved;
		grid = nullptr;
		// The released descriptor left the change list: a later change reaches nothing stale.
		caps->SetEnabledFeatures(saved);
	}

	//----------------------------------------------------------------------------

	class VectorFieldProcedural : public ResourceDescTest
	{
	protected:
		void	SetUp() override
		{
			// The base fixture comes first, because New and Set work in the world it prepares.
			ResourceDescTest::SetUp();
			m_Desc = New<D>();
			ASSERT_NE(m_Desc, nullptr);
			Set(m_Desc.Get(), "Strength", 1.0f);
			Set(m_Desc.Get(), "Octaves", 3u);
			ASSERT_TRUE(m_Desc->Build());
		}
		void	TearDown() override
		{
			// The frame is global to the process and would leak into later tests. The descriptor
			// is then released before the base fixture is taken down.
			CCoordinateFrame::SetGlobalFrame(m_SavedFrame);
			m_Desc = nullptr;
			ResourceDescTest::TearDown();
		}
		// The cast is unchecked and relies on the built resource holding the procedural sampler.
		// Fetching it on each call keeps no pointer across property changes.
		const P	*Procedural() const { return static_cast<const P*>(m_Desc->m_SamplerDescriptor.Get()); }

		std::vector<CFloat3>	Sample(const std::vector<CFloat3> &positions, float time)
		{
			std::vector<CFloat3>	out(positions.size(), CFloat3(-99.0f));
			EXPECT_TRUE(Procedural()->Sample(TStridedMemoryView<const CFloat3>(positions.data(), u32(positions.size())), TStridedMemoryView<CFloat3>(out.data(), u32(out.size())), time));
			return out;
		}

		// Read when the fixture is constructed, before a test body can change the frame, so
		// TearDown has the true value to put back.
		ECoordinateFrame				m_SavedFrame = CCoordinateFrame::GlobalFrame();
		PResourceDescriptor_VectorField	m_Desc;
	};

	TEST_F(VectorFieldProcedural, GlobalFrameTurnsPositionsAndVectors)
	{
		ASSERT_NE(Procedural(), nullptr);
		const std::vector<CFloat3>	rfuPositions = { CFloat3(0.3f, -1.2f, 2.7f), CFloat3(5.5f, 0.25f, -3.0f) };
		std::vector<CFloat3>	rubPositions;
		for (const CFloat3 &p : rfuPositions)
			rubPositions.push_back(CCoordinateFrame::TransposeVector(Right_Handed_Z_Up, Right_Handed_Y_Up, p));
		struct SMode { bool m_Fake; float m_Flow, m_Divergence; };
		// The modes cover the pure flow, a mix of half flow with divergence, and the fast fake
		// flow.
		for (const SMode &mode : { SMode{ false, 1.0f, 0.0f }, SMode{ false, 0.5f, 1.5f }, SMode{ true, 1.0f, 0.0f } })
		{
			Set(m_Desc.Get(), "FastFakeFlow", mode.m_Fake);
			Set(m_Desc.Get(), "FlowFactor", mode.m_Flow);
			Set(m_Desc.Get(), "DivergenceFactor", mode.m_Divergence);
			CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
			// Both calls sample the same points in space at the same time, each written in the
			// frame that is global during the call.
			const std::vector<CFloat3>	rub = Sample(rubPositions, 0.75f);
			CCoordinateFrame::SetGlobalFrame(Right_Handed_Z_Up);
			const std::vector<CFloat3>	rfu = Sample(rfuPositions, 0.75f);
			for (size_t i = 0; i < rfu.size(); ++i)
			{
				// Exact equality is possible because changing the frame only swaps axes and flips
				// signs, which does not round.
				EXPECT_EQ(rfu[i], CCoordinateFrame::TransposeVector(Right_Handed_Y_Up, Right_Handed_Z_Up, rub[i])) << mode.m_Fake << " " << i;
				// Two zero results would agree in any frame and prove nothing.
				EXPECT_NE(rfu[i], CFloat3(0.0f));
			}
		}
	}

	TEST_F(VectorFieldProcedural, TimesAndThreadsWithoutANoiseSlot)
	{
		const std::vector<CFloat3>	positions = { CFloat3(0.3f, -1.2f, 2.7f) };
		const std::vector<CFloat3>	atZero = Sample(positions, 0.0f);
		const float	nan = std::numeric_limits<float>::quiet_NaN();
		CFloat3	out;
		EXPECT_TRUE(Procedural()->SampleAtTimes(TStridedMemoryView<const CFloat3>(positions.data(), 1), TStridedMemoryView<const float>(&nan, 1, 0), TStridedMemoryView<CFloat3>(&out, 1)));
		// The NaN would show in the result if the time entered the noise, so equality with time 0
		// proves it unused.
		EXPECT_EQ(out, atZero[0]);

		// A thread the kernel does not know has no noise slot of its own.
		bool	answered = true;
		// The answer is carried out by reference and checked after the join. It starts as true, so
		// false can only come from the call.
		std::thread	stranger([&]() { answered = Procedural()->Sample(TStridedMemoryView<const CFloat3>(positions.data(), 1), TStridedMemoryView<CFloat3>(&out, 1), 0.0f); });
		stranger.join();
		EXPECT_FALSE(answered);

		// An interpolator outside 0-2 answers false.
		const_cast<P*>(Procedural())->m_Interpolator = 3;
		EXPECT_FALSE(Procedural()->Sample(TStridedMemoryView<const CFloat3>(positions.data(), 1), TStridedMemoryView<CFloat3>(&out, 1), 0.0f));
		// The usage must exceed the object itself, so it also counts storage held outside it.
		EXPECT_GT(Procedural()->GetMemoryUsage(), sizeof(P));
	}
}
