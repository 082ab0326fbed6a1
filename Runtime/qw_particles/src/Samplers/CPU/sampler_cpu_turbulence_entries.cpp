// The Turbulence sampler's script entries, its file-backed grid descriptor
// and the "samplerVectorField" functions bound to them.
#include "ps_samplers_vectorfield.h"
#include "ps_scripts_cpu.h"
#include "ps_particles.h"

#include "kr_log.h"
#include "kr_profiler.h"

namespace Flarewisp
{
	// Shared by all the script entries below. A null times means one common time for the batch;
	// otherwise each position has its own.
	void	CParticleSamplerCPU_Turbulence::SampleBatch(const CParticleContextScene *scene, const TStridedMemoryView<CFloat3> &output, const TStridedMemoryView<const CFloat3> &positions,
													const TStridedMemoryView<const float> *times) const
	{
		// A temporary context that carries just the scene into RunEntry. It lives on this stack
		// frame, so it is valid only during the call.
		CParticleContext	context;
		context.m_SceneContext = const_cast<CParticleContextScene*>(scene);
		const SParticleEvaluationBuffer	result(output, BaseType_Float3);
		// Read once, outside the callback, so that all ranges of a batch are sampled at the same
		// time.
		const float	t = CParticleSamplerDescriptor_VectorField::ContextTime(scene);
		// Without a scene RunEntry gets a null context, not one with an empty scene pointer.
		RunEntry(scene != nullptr ? &context : nullptr, CParticleSamplerDescriptor_VectorField_Default::SamplerKindID(), result, [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			const CParticleSamplerDescriptor_VectorField	*vf = static_cast<const CParticleSamplerDescriptor_VectorField*>(desc);
			// Output, positions and times are all cut to the same [a, b), which keeps each
			// position with its own time and result.
			const TStridedMemoryView<CFloat3>	out = result.Slice(a, b).View<CFloat3>();
			if (times != nullptr)
				return vf->SampleAtTimesInContext(SliceView(positions, a, b), SliceView(*times, a, b), out, scene);
			return vf->Sample(SliceView(positions, a, b), out, t);
		});
	}

	//----------------------------------------------------------------------------

	void	CParticleSamplerCPU_Turbulence::_LeaveFieldLists()
	{
		// Callbacks are only registered on a bound field, so there is nothing to undo without one.
		if (m_VectorField == nullptr)
			return;
		// Built from the same method and object as in BindVectorField, so that Remove can match
		// what Add stored. One callback serves both lists.
		const CVectorField::CListenerChain::SCallback	cb = CVectorField::CListenerChain::Make<CParticleSamplerCPU_Turbulence, &CParticleSamplerCPU_Turbulence::_OnResourceReloaded>(this);
		m_VectorField->m_OnReloaded.Remove(cb);
		m_VectorField->m_OnCoordinateFrameChanged.Remove(cb);
	}

	bool	CParticleSamplerCPU_Turbulence::BindVectorField(CVectorField *field)
	{
		// Must come before the assignment, since it reaches the old field through m_VectorField.
		// It also keeps a second bind of the same field from registering twice.
		_LeaveFieldLists();
		m_VectorField = field;
		// Create has already made the descriptor; for a sampler made another way it is created at
		// the first bind.
		if (m_GridDescriptor == nullptr)
			m_GridDescriptor = Mem::New<CParticleSamplerDescriptor_VectorField_Grid>();
		if (field != nullptr)
		{
			const CVectorField::CListenerChain::SCallback	cb = CVectorField::CListenerChain::Make<CParticleSamplerCPU_Turbulence, &CParticleSamplerCPU_Turbulence::_OnResourceReloaded>(this);
			// A failed registration is logged but does not stop the bind: the field is used as it
			// is now, and later changes may not arrive.
			if (!field->m_OnReloaded.Add(cb) || !field->m_OnCoordinateFrameChanged.Add(cb))
				CLog::Log(LogLevel_Warning, Particles::LogClass(), "Turbulence sampler: cannot follow the reloads of its vector field");
		}
		// Runs for a null field as well, to clear out the data of the previous one.
		RebuildDescriptor();
		// Tells whether a descriptor exists, not whether a field was bound or has data.
		return m_GridDescriptor != nullptr;
	}

	void	CParticleSamplerCPU_Turbulence::RebuildDescriptor()
	{
		if (m_GridDescriptor == nullptr)
			return;
		// A missing and an empty field are treated alike. The descriptor is cleared, not replaced,
		// so those who hold it keep the same object.
		if (m_VectorField == nullptr || m_VectorField->Empty())
		{
			m_GridDescriptor->Clear();
			return;
		}
		// Every axis and the time clamped, Trilinear, strength 1, placed as stored.
		m_GridDescriptor->SetupFromVectorField(*m_VectorField, CFloat4x4::Identity(), 0, u32(CResourceDescriptor_VectorField::GridInterpolator_Trilinear), 1.0f);
	}

	// Called from both lists, so a reload and a change of coordinate frame each lead to a full
	// rebuild.
	void	CParticleSamplerCPU_Turbulence::_OnResourceReloaded(CVectorField *field)
	{
		QW_ASSERT(m_VectorField == field);
		(void)field;
		RebuildDescriptor();
	}

	//----------------------------------------------------------------------------

	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				typedef CParticleSamplerCPU_Turbulence		CSampler;
				typedef TStridedMemoryView<CFloat3>			COut;
				typedef TStridedMemoryView<const CFloat3>	CPositions;
				typedef TStridedMemoryView<const float>		CTimes;

				void	Zero(const COut &out)
				{
					ZeroFillEvaluationBuffer(SParticleEvaluationBuffer(out, BaseType_Float3), 0, out.Count());
				}

				// Passing null for the times makes SampleBatch use the scene's time for every
				// position.
				void	Sample3_Entry(const COut &out, CSampler *s, const CPositions &p, CParticleContextScene *scene)
				{
					QW_PROFILE_SCOPE("Sample3_Entry");
					if (s != nullptr)
						s->SampleBatch(scene, out, p, nullptr);
					else
						Zero(out);
				}

				void	Sample4_Entry(const COut &out, CSampler *s, const CPositions &p, const CTimes &t, CParticleContextScene *scene)
				{
					QW_PROFILE_SCOPE("Sample4_Entry");
					if (s != nullptr)
						s->SampleBatch(scene, out, p, &t);
					else
						Zero(out);
				}

				// The particle context is part of the bound signature but is not used; SampleBatch
				// builds its own from the scene.
				void	SampleInstance3_Entry(const COut &out, CSampler *s, const CPositions &p, CParticleContextScene *scene, CParticleContext *)
				{
					QW_PROFILE_SCOPE("SampleInstance3_Entry");
					if (s != nullptr)
						s->SampleBatch(scene, out, p, nullptr);
					else
						Zero(out);
				}

				// As in SampleInstance3_Entry the particle context is ignored, while the times are
				// passed on, one for each position.
				void	SampleInstance4_Entry(const COut &out, CSampler *s, const CPositions &p, const CTimes &t, CParticleContextScene *scene, CParticleContext *)
				{
					QW_PROFILE_SCOPE("SampleInstance4_Entry");
					if (s != nullptr)
						s->SampleBatch(scene, out, p, &t);
					else
						Zero(out);
				}

				// "sampleCurl" samples the field itself on the CPU.
				const SFunctionEntry	kVectorFieldEntries[] =
				{
					{ "samplerVectorField", "sample_float3_SceneCtx", Bind(&Sample3_Entry) },
					{ "samplerVectorField", "sampleCurl_float3_SceneCtx", Bind(&Sample3_Entry) },
					{ "samplerVectorField", "sample_float3_SceneCtx_pCtxI", Bind(&SampleInstance3_Entry) },
					{ "samplerVectorField", "sampleCurl_float3_SceneCtx_pCtxI", Bind(&SampleInstance3_Entry) },
					{ "samplerVectorField", "sample_float3_float_SceneCtx", Bind(&Sample4_Entry) },
					{ "samplerVectorField", "sample_float3_float_SceneCtx_pCtxI", Bind(&SampleInstance4_Entry) },
				};
			}

			TMemoryView<const SFunctionEntry>	VectorFieldFunctionEntries()
			{
				// The count is computed from the array, so a new row needs no other change. The
				// array has static storage, which keeps the view valid.
				return TMemoryView<const SFunctionEntry>(kVectorFieldEntries, u32(sizeof(kVectorFieldEntries) / sizeof(kVectorFieldEntries[0])));
			}

			bool	RegisterVectorFieldSamplerFunctions() { return RegisterFunctionTable(VectorFieldFunctionEntries()); }
		}
	}
}
