// What the updater tests share: the libraries a compiled layer needs (base
// objects, compiler, particles, the CPU VM plug-in), layers built by hand
// from scripts (the built-in fields, "Position" and "Velocity", a spawn
// program and one evolve program per stage, compiled for the VM), a native
// test evaluator that runs C++ stage functions over the same page streams
// instead of the programs, and a collection with instances and spawns.
#pragma once

#include "scripts_harness.h"

#include "ps_updater_cpu.h"
#include "ps_updater_cpu_tasks.h"
#include "ps_updater_tasks.h"
#include "ps_mediums.h"
#include "ps_descriptor.h"
#include "ps_effect_instance.h"
#include "ps_effect.h"
#include "ps_test_scope.h"
#include "ps_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace QwUpdatersTest
{
	using namespace Flarewisp;

	// Base objects, the compiler (its binding table first, so that the
	// particles library binds its script functions into it), the particles
	// library and the CPU VM back end, for the object's lifetime.
	class CUpdaterLibraries : public CNonCopyable
	{
	public:
		CUpdaterLibraries();
		~CUpdaterLibraries();
		bool	m_Ok = false;

	private:
		bool	m_Compiler = false;
		std::unique_ptr<QwParticlesTest::CCPUVMPlugin>	m_Plugin;
	};

	// A native stage: what a layer's program does, over the context's page
	// view, with the context's time views.
	typedef void	(*FNativeStage)(CParticleEvaluationContext &context);

	// The storage size hint whose pages hold `capacity` particles (32, 128,
	// 512 or 1024), else the automatic one.
	u32		StorageHintForCapacity(u32 capacity);

	struct SLayerSpec
	{
		const char					*m_Name = "qw_layer";
		const char					*m_Spawn = nullptr;			// null: no spawn program
		std::vector<const char*>	m_Stages;					// one evolve script per stage (null: none)
		FNativeStage				m_NativeSpawn = nullptr;
		std::vector<FNativeStage>	m_NativeStages;
		u32							m_PageCapacity = 128;		// 32, 128, 512 or 1024 (the storage's fixed sizes)
		u32							m_MicroUpdatesMax = 1;
		float						m_MicroUpdatesTarget = 0.0f;
		bool						m_MicroUpdatesFixed = false;
		bool						m_EvolveOnDeath = false;
		bool						m_UsesTimeScales = false;
		u32							m_PrewarmMaxTicks = 1;		// newborns' ticks at most, subdivision enabled above 1
		float						m_PrewarmTickDelta = 1.0f;
		const char					*m_SpatialLayer = nullptr;	// a spatial layer of that name, inserted into by stage 0
	};

	// The lanes of a native stage.
	struct SLanes
	{
		explicit SLanes(CParticleEvaluationContext &context);

		u32		Count() const { return m_Count; }
		// "scene.dt" and "scene.time" of lane i, as the evaluator derives them.
		float	Dt(u32 i) const;
		float	Time(u32 i) const;
		template<typename T>
		T		*Stream(const char *name) const
		{
			const u32	s = m_View->m_Page->StreamId(CStringId(name));
			return s != kInvalidIndex && m_View->m_Page->StreamData(s) != nullptr ? reinterpret_cast<T*>(m_View->m_Page->StreamData(s)) + m_View->m_FirstIndex : nullptr;
		}
		// self.kill: the lane's kill switch and the context's flag.
		void	Kill(u32 i) const;

		CParticleEvaluationContext	&m_Context;
		const CParticlePageView		*m_View;
		u32							m_Count;
	};

	// The CPU updater with the native stages in place of the programs.
	class CNativeUpdater : public CParticleUpdater_CPU
	{
	public:
		CNativeUpdater(CParticleUpdateManager *manager, CParticleMedium *medium, const SLayerSpec *spec) : CParticleUpdater_CPU(manager, medium), m_Spec(spec) {}
		void	_RunSpawnPrograms(CParticleEvaluationContext &context, CParticleRandomContext &random) const override;
		void	_RunEvolveKernel(CParticleEvaluationContext &context, CParticleRandomContext &random) const override;
		bool	_HasEvolve() const override { return true; }

	private:
		const SLayerSpec	*m_Spec;
	};

	class CNativeManager : public CParticleUpdateManager_CPU
	{
	public:
		static TRefPtr<CNativeManager>	Create();
		// The spec of the layer of `descriptor` (kept by the caller).
		void	AddLayer(const CParticleDescriptor *descriptor, const SLayerSpec *spec) { m_Layers.push_back({ descriptor, spec }); }

	protected:
		PParticleUpdater_CPU	_NewUpdater(CParticleMedium *medium) override;

	private:
		struct SLayer { const CParticleDescriptor *m_Descriptor; const SLayerSpec *m_Spec; };
		std::vector<SLayer>	m_Layers;
	};

	// The script compiled into program (slot, stage) of the layer (its
	// evaluator mask bit set); false with the failure in `failure`.
	bool	AddLayerProgram(QwScriptsTest::CScriptHarness &harness, CParticleDescriptor &layer, const char *script, u32 slot, u32 stage, std::string &failure);

	// Compiles the scripts of a spec into a built descriptor; null with the
	// failure in `failure`.
	TRefPtr<CParticleDescriptor>	BuildLayer(QwScriptsTest::CScriptHarness &harness, const SLayerSpec &spec, std::string &failure);

	// A collection over the given manager (null: the default one), layers,
	// instances and their spawns.
	class CWorld
	{
	public:
		explicit CWorld(const PParticleUpdateManager &manager = PParticleUpdateManager());
		~CWorld();

		// False (with `failure`) when a layer does not build.
		bool	AddLayer(QwScriptsTest::CScriptHarness &harness, const SLayerSpec &spec, std::string &failure);
		CEffectID	Register();
		// n requests at times (i + 1) x step within the update, seeds from
		// `seed` on (none when `seeded` is false), each holding its instance
		// as an effect instance's start does.
		void	Spawn(u32 layer, CEffectID id, u32 n, float step, u32 seed, bool seeded = true);
		void	Frame(float dt);

		CParticleMedium	*Medium(u32 layer) const { return m_Mediums[layer]; }
		CParticleStorage_MainMemory	*Storage(u32 layer) const;
		CParticleUpdater_CPU		*Updater(u32 layer) const;
		u32		ParticleCount(u32 layer) const;
		// Every stream of every main page, in order, as bytes.
		std::vector<std::vector<u8>>	Streams(u32 layer) const;

		PParticleMediumCollection				m_Collection;
		std::vector<TRefPtr<CParticleDescriptor>>	m_Descriptors;
		std::vector<CParticleMedium*>			m_Mediums;
		std::vector<PParticleEffectInstance>	m_Instances;
	};

	// A parent's native stage: every particle triggers event 0 at half the
	// step and the evaluation kicks it, as a compiled stage does.
	void	TriggerAndKick(CParticleEvaluationContext &context);

	// A collection over a native manager holding one effect: a parent layer
	// whose event "Kick" (with the payload fields) feeds every target layer.
	// Layers with native functions run them; the others run their programs.
	// The specs must outlive the world.
	class CKickWorld
	{
	public:
		bool	BuildKickEffect(QwScriptsTest::CScriptHarness &harness, const SLayerSpec &parent, const std::vector<const SLayerSpec*> &targets,
								const std::vector<std::pair<const char*, u32>> &fields, std::string &failure);
		CParticleStorage_MainMemory	*Storage(u32 layer) const { return static_cast<CParticleStorage_MainMemory*>(m_Mediums[layer]->Storage()); }
		// The particles waiting in the receiving spawn stream of a layer.
		u32		Newborns(u32 layer) const { return Storage(layer)->SpawnStream(Storage(layer)->SpawnIndex()).ParticleCount(); }

		TRefPtr<CNativeManager>						m_Manager;
		PParticleMediumCollection					m_Collection;
		std::unique_ptr<QwParticlesTest::CScratchFile>	m_File;
		PParticleEffect								m_Effect;
		std::vector<TRefPtr<CParticleDescriptor>>	m_Descriptors;
		std::vector<CParticleMedium*>				m_Mediums;
	};

	// The chi-square of the 16 x 16 table of (value a of lane i, value b of
	// lane i + 1), each reduced to its top 4 bits; below kPairChiSquareBound
	// (255 degrees of freedom, 99.9%) the lanes draw independently.
	constexpr double	kPairChiSquareBound = 330.6;
	double	PairChiSquare(const std::vector<u32> &a, const std::vector<u32> &b);
	// The first two draws of each lane of a set of "_DRandCtx" states.
	void	Draws(std::vector<u32> states, std::vector<u32> &first, std::vector<u32> &second);

	// The four layers of the comparison of the two evaluators: gravity, drag
	// and position in one stage; the same in two stages; a layer whose
	// particles kill themselves below a floor and evolve on death; two
	// micro-updates of fixed steps with effect time scales.
	std::vector<SLayerSpec>	FourLayers();
}
