// Stand-ins for the simulation runtime shared by the CPU sampler tests: a
// medium collection with N started instances of one effect whose attribute
// list holds one sampler "S" (index 0), each instance able to override it;
// the effect IDs of the evaluated particles and the particle context that
// carries them; and a call of a registered binding by key through its stub
// with the VM's slots.
#pragma once

#include "../effect/instance_test_world.h"

#include "ps_samplers_cpu.h"
#include "ps_updater_cpu_eval_contexts.h"
#include "cp_cpu_bindings.h"
#include "eu_curve_descriptor.h"

#include <initializer_list>
#include <vector>

namespace QwSamplersTest
{
	using namespace Flarewisp;

	class CSamplerTestContext
	{
	public:
		// `instances` started instances of an effect with one attribute
		// sampler "S" (no default).
		bool	Setup(u32 instances)
		{
			if (!m_World.m_Scope.m_Ok)
				return false;
			m_World.Install(1);
			m_Declaration = m_World.Sampler("S", nullptr);
			m_World.SetAttributes({ m_Declaration.Get() });
			for (u32 i = 0; i < instances; ++i)
			{
				PParticleEffectInstance	instance = m_World.Start();
				if (instance == nullptr || !IsValidEffectID(instance->ID()))
					return false;
				m_Instances.push_back(instance);
			}
			m_Scene.m_MediumCollection = m_World.m_Collection.Get();
			m_Particle.m_SceneContext = &m_Scene;
			return true;
		}

		bool	Override(u32 instance, const PParticleSamplerDescriptor &desc) { return m_Instances[instance]->SetAttributeSampler(0, desc); }
		CEffectID	ID(u32 instance) const { return m_Instances[instance]->ID(); }

		// The evaluated particles belong to these instances (by their index).
		void	SetParticles(std::initializer_list<u32> instances)
		{
			m_EffectIDs.clear();
			for (u32 i : instances)
				m_EffectIDs.push_back(ID(i));
			m_Scene.m_EffectIDs = TStridedMemoryView<const u32>(m_EffectIDs.data(), u32(m_EffectIDs.size()));
		}

		CParticleContext	*Context() { return &m_Particle; }
		CParticleMediumCollection	*Collection() { return m_World.m_Collection.Get(); }

		~CSamplerTestContext()
		{
			m_Instances.clear();
			m_Declaration = nullptr;
		}

		QwParticlesTest::CInstanceWorld			m_World;
		PParticleAttributeSamplerDeclaration	m_Declaration;
		std::vector<PParticleEffectInstance>	m_Instances;
		std::vector<u32>						m_EffectIDs;
		CParticleContextScene					m_Scene;
		CParticleContext						m_Particle;
	};

	// The binding table while it lives, with one sampler kind's table
	// registered: made here when the compiler library is not up (and taken
	// down again), else the start-up's. m_Registered: this registration's result.
	class CBindingTableScope
	{
	public:
		explicit CBindingTableScope(bool (*registerKind)())
		{
			if (!Compiler::CPUBindingTableExists())
				m_Made = Compiler::CreateCPUBindingTable();
			m_Registered = registerKind();
		}
		~CBindingTableScope()
		{
			if (m_Made)
				Compiler::DestroyCPUBindingTable();
		}

		bool	m_Made = false;
		bool	m_Registered = false;
	};

	// Calls the binding of `key` with the slots (result view first).
	inline bool	CallBinding(const char *key, std::initializer_list<void*> slots)
	{
		Compiler::SCPUBinding	binding;
		if (!Compiler::FindCPUBinding(CStringView(key), binding) || binding.m_CallStub == nullptr)
			return false;
		std::vector<void*>	s(slots);
		s.resize(8, nullptr);
		reinterpret_cast<Compiler::FCPUCallStub>(binding.m_CallStub)(s.data(), u32(slots.size()), binding.m_Function, nullptr);
		return true;
	}

	// A curve of one key per (time, value...) row, `dimension` values each.
	inline void	FillCurve(CCurveDescriptor &curve, u32 dimension, std::initializer_list<std::vector<float>> keys, u32 interpolator = u32(CurveInterpolator_Linear))
	{
		curve.m_Dimension = dimension;
		curve.m_Interpolator = interpolator;
		curve.Resize(u32(keys.size()));
		u32	k = 0;
		for (const std::vector<float> &row : keys)
		{
			curve.m_Times[k] = row[0];
			for (u32 j = 0; j < dimension; ++j)
				curve.m_FloatValues[k * dimension + j] = row[1 + j];
			++k;
		}
		curve.UpdateCachedRange();
	}
}
