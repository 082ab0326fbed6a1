// The Turbulence CPU sampler: its six bindings, the runs that per-instance
// overrides cut a batch into, zero-filling, the context's time, and the
// file-backed grid descriptor following its field's reloads and frame
// conversions.
#include "ps_sampler_test_context.h"

#include "ps_samplers_vectorfield.h"
#include "ps_scripts_cpu.h"

#include <gtest/gtest.h>

#include <vector>

using namespace QwSamplersTest;

namespace
{
	typedef TStridedMemoryView<CFloat3>			COut;
	typedef TStridedMemoryView<const CFloat3>	CPositions;
	typedef TStridedMemoryView<const float>		CTimes;

	// Writes its value everywhere and records each call.
	class CRecordingField : public CParticleSamplerDescriptor_VectorField
	{
	public:
		// m_FirstX is the x of the first position, or -1 for an empty batch. m_Scene stays null
		// for the two calls that take no scene, so a test can tell which entry point was used.
		struct SCall { u32 m_Count; float m_FirstX; float m_Time; bool m_WithTimes; const CParticleContextScene *m_Scene; };

		// With answer false, every sample call is still recorded but fails and leaves the output
		// untouched.
		explicit CRecordingField(float value, bool answer = true) : CParticleSamplerDescriptor_VectorField(CParticleSamplerDescriptor_VectorField_Default::SamplerKindID()), m_Value(value), m_Answer(answer) {}

		u64		GetMemoryUsage() const override { return sizeof(*this); }
		bool	Sample(const CPositions &p, const COut &out, float time) const override { return _Write(p, out, time, false, nullptr); }
		bool	SampleAtTimes(const CPositions &p, const CTimes &, const COut &out) const override { return _Write(p, out, 0.0f, true, nullptr); }
		// Of the three sampling entry points, this alone passes the scene on to the record.
		bool	SampleAtTimesInContext(const CPositions &p, const CTimes &, const COut &out, const CParticleContextScene *scene) const override { return _Write(p, out, 0.0f, true, scene); }

		// Mutable because the sampling methods are const but must still append here.
		mutable std::vector<SCall>	m_Calls;

	private:
		bool	_Write(const CPositions &p, const COut &out, float time, bool withTimes, const CParticleContextScene *scene) const
		{
			// The record is made before the failure test, so failed calls count too. The count
			// guards the read of p[0].
			m_Calls.push_back({ out.Count(), p.Count() != 0 ? p[0].x() : -1.0f, time, withTimes, scene });
			if (!m_Answer)
				return false;
			for (u32 i = 0; i < out.Count(); ++i)
				out[i] = CFloat3(m_Value);
			return true;
		}

		float	m_Value;
		bool	m_Answer;
	};

	class VectorFieldSamplerCPU : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Ctx.Setup(2));
			m_Sampler = CParticleSamplerCPU_Turbulence::CreateFromResource(nullptr, nullptr, 0, 0);
			ASSERT_NE(m_Sampler, nullptr);
			m_Own = Mem::New<CRecordingField>(1.0f);
			// The descriptor is set directly, with no resource bound. m_Own keeps a reference so
			// that tests can read the recorded calls.
			m_Sampler->m_SamplerDescriptor = m_Own;
			m_Ctx.m_Scene.m_EvalContext = &m_Eval;
			// Untimed bindings must hand this time to the field, reached through the scene's
			// evaluation context. Zero would look the same as the 0 recorded for timed calls.
			m_Eval.m_Time = 2.5f;
			// Each x equals its index, so m_FirstX tells where in the batch a run began.
			for (u32 i = 0; i < 5; ++i)
				m_Positions.push_back(CFloat3(float(i)));
		}

		// Calls a binding with the five positions (and times) into out.
		std::vector<CFloat3>	Call(const char *name, bool times, u32 outStride = 12)
		{
			// The fill of -9 is a value no field here writes, which tells an untouched element
			// from a zeroed one.
			std::vector<CFloat3>	out(5, CFloat3(-9.0f));
			// With outStride 0, all five logical elements alias out[0].
			COut		ov(out.data(), 5, outStride);
			CPositions	pv(m_Positions.data(), 5);
			const float	t[5] = { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f };
			CTimes		tv(t, 5);
			const std::string	key = std::string("samplerVectorField:") + name;
			// The name's suffix alone decides whether the context slot is passed, so the name and
			// the slots must agree.
			const bool	instance = std::string(name).find("_pCtxI") != std::string::npos;
			// The stub reads its arguments by position: output, sampler, positions, then times if
			// any, scene, and context if any. Changing this order would hand the binding the wrong
			// objects.
			std::vector<void*>	slots = { &ov, m_Sampler.Get(), &pv };
			if (times)
				slots.push_back(&tv);
			slots.push_back(&m_Ctx.m_Scene);
			if (instance)
				slots.push_back(m_Ctx.Context());
			// An unknown name is reported but doesn't stop the test, since a fatal assertion can't
			// be used in a function that returns a value. The output then stays at -9.
			Compiler::SCPUBinding	binding;
			EXPECT_TRUE(Compiler::FindCPUBinding(CStringView(key.c_str()), binding)) << key;
			if (binding.m_CallStub != nullptr)
			{
				// At most six slots are filled above; the rest are padded with null to a fixed
				// eight.
				slots.resize(8, nullptr);
				reinterpret_cast<Compiler::FCPUCallStub>(binding.m_CallStub)(slots.data(), 0, binding.m_Function, nullptr);
			}
			return out;
		}

		CSamplerTestContext				m_Ctx;
		// Constructed with the fixture, before SetUp and any Call, so registration comes before
		// the first lookup.
		CBindingTableScope				m_Bindings{ &ParticleScript::CPU::RegisterVectorFieldSamplerFunctions };
		CParticleEvaluationContext		m_Eval;
		PParticleSamplerCPU_Turbulence	m_Sampler;
		TRefPtr<CRecordingField>		m_Own;
		std::vector<CFloat3>			m_Positions;
	};

	TEST_F(VectorFieldSamplerCPU, SixBindingsCurlIsSample)
	{
		ASSERT_TRUE(m_Bindings.m_Registered);
		const TMemoryView<const ParticleScript::CPU::SFunctionEntry>	entries = ParticleScript::CPU::VectorFieldFunctionEntries();
		ASSERT_EQ(entries.Count(), 6u);
		Compiler::SCPUBinding	sample, curl;
		ASSERT_TRUE(Compiler::FindCPUBinding(CStringView("samplerVectorField:sample_float3_SceneCtx"), sample));
		ASSERT_TRUE(Compiler::FindCPUBinding(CStringView("samplerVectorField:sampleCurl_float3_SceneCtx"), curl));
		// Equal function pointers show that curl is an alias of sample, not a second
		// implementation.
		EXPECT_EQ(sample.m_Function, curl.m_Function);
		ASSERT_TRUE(Compiler::FindCPUBinding(CStringView("samplerVectorField:sample_float3_SceneCtx_pCtxI"), sample));
		ASSERT_TRUE(Compiler::FindCPUBinding(CStringView("samplerVectorField:sampleCurl_float3_SceneCtx_pCtxI"), curl));
		EXPECT_EQ(sample.m_Function, curl.m_Function);
		EXPECT_TRUE(Compiler::FindCPUBinding(CStringView("samplerVectorField:sample_float3_float_SceneCtx"), sample));
		EXPECT_TRUE(Compiler::FindCPUBinding(CStringView("samplerVectorField:sample_float3_float_SceneCtx_pCtxI"), sample));
		EXPECT_EQ(Call("sample_float3_SceneCtx", false), Call("sampleCurl_float3_SceneCtx", false));
	}

	TEST_F(VectorFieldSamplerCPU, OverridesCutTheBatchIntoRuns)
	{
		const TRefPtr<CRecordingField>	other = Mem::New<CRecordingField>(2.0f);
		ASSERT_TRUE(m_Ctx.Override(1, other));
		// The indices 0 0 1 1 0 give three runs: particles 0-1 and 4 use the sampler's own field,
		// and particles 2-3 use the override.
		m_Ctx.SetParticles({ 0, 0, 1, 1, 0 });
		for (const char *name : { "sample_float3_SceneCtx", "sample_float3_SceneCtx_pCtxI", "sample_float3_float_SceneCtx_pCtxI" })
		{
			// The counts below are for one binding, so both records start empty for each name.
			m_Own->m_Calls.clear();
			other->m_Calls.clear();
			const bool	times = std::string(name).find("float3_float") != std::string::npos;
			const std::vector<CFloat3>	out = Call(name, times);
			EXPECT_EQ(out, (std::vector<CFloat3>{ CFloat3(1.0f), CFloat3(1.0f), CFloat3(2.0f), CFloat3(2.0f), CFloat3(1.0f) })) << name;
			ASSERT_EQ(m_Own->m_Calls.size(), 2u) << name;
			ASSERT_EQ(other->m_Calls.size(), 1u) << name;
			EXPECT_EQ(m_Own->m_Calls[0].m_Count, 2u);
			EXPECT_EQ(m_Own->m_Calls[1].m_Count, 1u);
			// The third run starts at particle 4. An x of 0 here would mean that the positions
			// weren't advanced along with the output.
			EXPECT_EQ(m_Own->m_Calls[1].m_FirstX, 4.0f);
			EXPECT_EQ(other->m_Calls[0].m_Count, 2u);
			EXPECT_EQ(other->m_Calls[0].m_FirstX, 2.0f);
			// Without times the scene's time; with times the call carries the scene.
			EXPECT_EQ(m_Own->m_Calls[0].m_WithTimes, times);
			EXPECT_EQ(m_Own->m_Calls[0].m_Time, times ? 0.0f : 2.5f);
			EXPECT_EQ(m_Own->m_Calls[0].m_Scene, times ? &m_Ctx.m_Scene : nullptr);
		}

		// An override of another kind is not this sampler's: one run.
		const PParticleSamplerDescriptor	foreign = Mem::New<CParticleSamplerDescriptor>(SamplerKinds::KindID(SamplerKind_Curve));
		// This replaces the override at index 1 while the particles keep their indices, so a batch
		// still cut by index would show up as more than one call.
		ASSERT_TRUE(m_Ctx.Override(1, foreign));
		m_Own->m_Calls.clear();
		EXPECT_EQ(Call("sample_float3_SceneCtx", false), std::vector<CFloat3>(5, CFloat3(1.0f)));
		ASSERT_EQ(m_Own->m_Calls.size(), 1u);
		EXPECT_EQ(m_Own->m_Calls[0].m_Count, 5u);
	}

	TEST_F(VectorFieldSamplerCPU, FailuresWriteZeros)
	{
		m_Ctx.SetParticles({ 0, 0, 0, 0, 0 });
		// The field would write 3 but answers false without writing, so the zeros expected below
		// can only come from the binding.
		m_Sampler->m_SamplerDescriptor = Mem::New<CRecordingField>(3.0f, false);
		EXPECT_EQ(Call("sample_float3_SceneCtx", false), std::vector<CFloat3>(5, CFloat3(0.0f)));
		// A zeroed output of stride 0 receives one vector.
		const std::vector<CFloat3>	one = Call("sample_float3_float_SceneCtx", true, 0);
		// Only out[0] is zeroed; a fill that ignored the stride would also overwrite out[1], which
		// must keep its -9.
		EXPECT_EQ(one[0], CFloat3(0.0f));
		EXPECT_EQ(one[1], CFloat3(-9.0f));
		// With no descriptor at all there is nothing to call, and the output must still be zeroed.
		m_Sampler->m_SamplerDescriptor = nullptr;
		EXPECT_EQ(Call("sample_float3_SceneCtx_pCtxI", false), std::vector<CFloat3>(5, CFloat3(0.0f)));
	}

	// A 2 × 4 × 8 Fp32 field whose voxels hold (x, y, z), spanning its cell counts.
	PVectorField	IndexField()
	{
		PVectorField	f = Mem::New<CVectorField>();
		f->m_Dimensions = CUint4(2u, 4u, 8u, 1u);
		// Bounds equal to the cell counts make each voxel one unit wide, so voxel n is centred at
		// n + 0.5.
		f->m_BoundsMax = CFloat4(2.0f, 4.0f, 8.0f, 1.0f);
		f->m_Data = VectorFieldKernels::AllocVoxelBuffer(64 * 12);
		float	*v = f->m_Data->DataAs<float>();
		for (u32 i = 0; i < 64; ++i)
		{
			// x runs fastest, then y, then z: i = x + 2y + 8z. Index 53, for example, gives x = 1,
			// y = 26 % 4 = 2 and z = 6.
			v[3 * i] = float(i % 2);
			v[3 * i + 1] = float((i / 2) % 4);
			v[3 * i + 2] = float(i / 8);
		}
		return f;
	}

	TEST_F(VectorFieldSamplerCPU, FileBackedDescriptorFollowsReloadsAndFrames)
	{
		// The global frame is shared by the whole process, so it is kept here and put back at the
		// end for later tests.
		const ECoordinateFrame	savedFrame = CCoordinateFrame::GlobalFrame();
		CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
		// Drops the recording field so that the sampled values come from the bound grid.
		m_Sampler->m_SamplerDescriptor = nullptr;
		m_Ctx.SetParticles({ 0, 0, 0, 0, 0 });
		PVectorField	field = IndexField();
		ASSERT_TRUE(m_Sampler->BindVectorField(field.Get()));
		EXPECT_EQ(field->m_OnReloaded.Count(), 1u);
		EXPECT_EQ(field->m_OnCoordinateFrameChanged.Count(), 1u);
		ASSERT_EQ(m_Sampler->SamplerDescriptor(), m_Sampler->m_GridDescriptor.Get());
		m_Positions[1] = CFloat3(1.5f, 2.5f, 6.5f);		// voxel centre (1, 2, 6)
		EXPECT_EQ(Call("sample_float3_SceneCtx", false)[1], CFloat3(1.0f, 2.0f, 6.0f));

		// The file went away: the reload cleared the field, the sampler samples zeros.
		PVectorField	saved = Mem::New<CVectorField>();
		// The copy must be taken before Clear, as it is the source for restoring the field.
		saved->CopyFrom(*field);
		field->Clear();
		field->m_OnReloaded.Broadcast(field.Get());
		EXPECT_EQ(Call("sample_float3_SceneCtx", false)[1], CFloat3(0.0f));
		// Back again.
		field->CopyFrom(*saved);
		// Changing the data isn't announced by itself here; the broadcast is what tells the
		// sampler to follow it.
		field->m_OnReloaded.Broadcast(field.Get());
		EXPECT_EQ(Call("sample_float3_SceneCtx", false)[1], CFloat3(1.0f, 2.0f, 6.0f));

		// A new global frame converts the field and rebuilds the descriptor from it.
		CCoordinateFrame::SetGlobalFrame(Right_Handed_Z_Up);
		Helpers::ConvertToGlobalFrame(*field);
		// Going from Y up to Z up swaps the last two extents, 4 and 8.
		EXPECT_EQ(m_Sampler->m_GridDescriptor->m_Dimensions, CUint4(2u, 8u, 4u, 1u));
		// The position and the expected vector go through the same frame change as the field, so
		// the test needs no hand-written axis signs.
		m_Positions[1] = CCoordinateFrame::TransposeVector(Right_Handed_Y_Up, Right_Handed_Z_Up, CFloat3(1.5f, 2.5f, 6.5f));
		EXPECT_EQ(Call("sample_float3_SceneCtx", false)[1], CCoordinateFrame::TransposeVector(Right_Handed_Y_Up, Right_Handed_Z_Up, CFloat3(1.0f, 2.0f, 6.0f)));

		// The field outlives the sampler here, so the sampler must remove both of its handlers
		// when it goes, or a later broadcast would reach a dead object.
		m_Sampler = nullptr;
		EXPECT_EQ(field->m_OnReloaded.Count(), 0u);
		EXPECT_EQ(field->m_OnCoordinateFrameChanged.Count(), 0u);
		CCoordinateFrame::SetGlobalFrame(savedFrame);
	}
}
