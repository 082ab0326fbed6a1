// Transform calls compiled end to end and run by the CPU evaluator: the link
// names resolve to the transforms table and the VM's slots (result view,
// value view, mask, evaluation context) reach the implementations.
#include "cpu_evaluator_fixture.h"

#include "ps_scripts_cpu_xform.h"
#include "ps_scripts_transforms.h"

using namespace QwEvaluatorTest;

namespace
{
	class CPUEvaluatorXForm : public CPUEvaluator
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			ASSERT_TRUE(QwCPUVMRun::Start());
			ParticleScript::CPU::RegisterXFormFunctions();
			ASSERT_TRUE(m_S.Init({ { DeclarationGroup_Transform, &DeclareXFormBuiltins } },
								 { { "outA", BaseType_Float }, { "outB", BaseType_Float }, { "outC", BaseType_Float }, { "outI", BaseType_Int },
								   { "inA", BaseType_Float }, { "EffectID", BaseType_Int } }));
			ASSERT_TRUE(m_S.m_SetupResult);
			m_Backend = CCompilerBackendCPU_VM::GetOrCreate();
			ASSERT_NE(m_Backend, nullptr);
		}
	};
}

// Local to world (translation and rotation) and its time derivative for
// particles of two instances: one turned a quarter about Z and moved, one
// without a record (the value unchanged, no velocity).
TEST_F(CPUEvaluatorXForm, CompiledTransformCallsConvertEachParticle)
{
	SWorld	w;
	CEffectInstanceData	&data = w.m_Collection->EffectData();
	data.LockWrite();
	ASSERT_TRUE(data._ResizeToDefaultRows(CEffectInstanceData::kInstancesPerPage));
	data.UnlockWrite();
	const float			h = 0.70710678f;
	const CQuaternion	q(0.0f, 0.0f, h, h);
	const CFloat4x4		m = CFloat4x4::FromRotationTranslation(q, CFloat3(10.0f, 20.0f, 30.0f));
	const CFloat3		velocity(0.0f, 0.0f, 7.0f);
	SEffectInstanceTransforms	record;
	record.m_Transforms = &m;
	record.m_PrevTransforms = &m;
	record.m_Velocity = &velocity;
	record.m_PrevVelocity = &velocity;
	data.ReadGeneration().m_TransformRecords[1] = record;
	data.ReadGeneration().m_Orientations[1] = SEffectInstanceOrientations{ q, q };

	// 19: translation and rotation, Local_Emitter to World; 17: translation only.
	PParticleEvaluator_CPU	e = CreateBound(w, "float3 p = float3(inA, 1, 2); float3 r = xform_l2w_f_masked(p, 19); outA = r.x; outB = r.y; "
											  "outC = dxformdt_l2w_f_masked(p, 17).z;");
	ASSERT_NE(e, nullptr);
	constexpr u32	n = 37;
	for (u32 i = 0; i < n; ++i)
	{
		w.Floats(Stream_InA)[i] = float(i);
		w.Words(Stream_EffectID)[i] = (i / 5) % 2;
	}
	w.Setup(0, n);
	e->Eval(*w.m_Context, m_Random);
	for (u32 i = 0; i < n; ++i)
	{
		const bool	moved = (i / 5) % 2 == 1;
		// The quarter turn takes (x, y, z) to (-y, x, z).
		EXPECT_NEAR(w.Floats(Stream_OutA)[i], moved ? -1.0f + 10.0f : float(i), 1e-5f) << i;
		EXPECT_NEAR(w.Floats(Stream_OutB)[i], moved ? float(i) + 20.0f : 1.0f, 1e-4f) << i;
		EXPECT_EQ(w.Floats(Stream_OutC)[i], moved ? 7.0f : 0.0f) << i;
	}
}
