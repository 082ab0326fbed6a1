/*
 * Builds the layers, worlds and kick effects that the updater tests run, and reads their particles
 * back. A layer spec carries scripts and native functions doing the same arithmetic: BuildLayer
 * compiles the scripts into a descriptor, and a CNativeManager can give that descriptor an updater
 * that calls the native functions instead. A descriptor has to be registered with that manager
 * before its medium is made, because the updater is chosen then. After that, Spawn queues
 * particles, Frame runs an update to its end, and Storage or Streams show the result. The
 * recording updater and the random-draw statistics at the end serve tests of job launching and
 * seeding.
 */
#include "updaters_test_world.h"
#include "scripts_groups_fixture.h"

#include "ps_particles.h"
#include "ps_scripts_cpu.h"
#include "ps_event_connection_map.h"
#include "ps_scripts_cpu_events.h"
#include "eu_particle_random.h"

#include "cbvm_backend.h"
#include "cbvm_log.h"
#include "cp_compiler.h"
#include "cp_cpu_bindings.h"
#include "hbo_module.h"
#include "kr_log.h"
#include "kr_plugins.h"

#include <cstring>

namespace QwUpdatersTest
{
	// Only the four listed capacities have a hint of their own; any other, such as 64, becomes
	// Auto rather than an error.
	u32	StorageHintForCapacity(u32 capacity)
	{
		switch (capacity)
		{
		case 32:	return CParticleStorage_MainMemory::SizeHint_Tiny;
		case 128:	return CParticleStorage_MainMemory::SizeHint_Small;
		case 512:	return CParticleStorage_MainMemory::SizeHint_Medium;
		case 1024:	return CParticleStorage_MainMemory::SizeHint_Large;
		default:	return CParticleStorage_MainMemory::SizeHint_Auto;
		}
	}

	//----------------------------------------------------------------------------
	// Libraries

	CUpdaterLibraries::CUpdaterLibraries()
	{
		// The steps build on one another, so the first failure returns before m_Ok is assigned.
		// Tests assert m_Ok before using anything else.
		if (!BaseObject::Startup(CQWBaseObject::Config()))
			return;
		m_Compiler = CQWCompiler::Startup(CQWCompilerBase::Config());
		if (!m_Compiler || !CQWParticles::Startup(CQWParticlesBase::Config()) || !QwScriptsTest::CScriptHarness::SetUpProcess())
			return;
		m_Plugin = std::make_unique<QwParticlesTest::CCPUVMPlugin>();
		m_Ok = m_Plugin->m_Ok;
	}

	CUpdaterLibraries::~CUpdaterLibraries()
	{
		// Released by hand because members are destroyed after the destructor's body, which would
		// be after the libraries it was created on have shut down. The rest follows in the reverse
		// order of start-up.
		m_Plugin.reset();
		CQWParticles::Shutdown();
		if (m_Compiler)
			CQWCompiler::Shutdown();
		BaseObject::Shutdown();
	}

	//----------------------------------------------------------------------------
	// Native evaluator

	SLanes::SLanes(CParticleEvaluationContext &context)
	:	m_Context(context)
	,	m_View(context.m_PageView)
	,	m_Count(context.m_PageView != nullptr ? context.m_PageView->m_Count : 0)
	{
	}

	// Window values count back from the context's m_Time, so the start is the larger one: a start
	// of 0.016 and an end of 0 give a step of 0.016.
	float	SLanes::Dt(u32 i) const
	{
		const TStridedMemoryView<const float>	&start = m_Context.m_TimeWindowStart;
		const TStridedMemoryView<const float>	&end = m_Context.m_TimeWindowEnd;
		// Identical views mean a window of no length. Returning here also avoids reading an
		// element when both views are empty.
		if (start.Data() == end.Data() && start.Stride() == end.Stride())
			return 0.0f;
		// A stride of 0 means one value shared by all lanes, which is read from element 0.
		const float	s = start.Stride() != 0 ? start[i] : start[0];
		const float	e = end.Stride() != 0 ? end[i] : end[0];
		return s - e;
	}

	// The time at the end of the lane's window, with the same shared-value rule as Dt.
	float	SLanes::Time(u32 i) const
	{
		const TStridedMemoryView<const float>	&end = m_Context.m_TimeWindowEnd;
		return m_Context.m_Time - (end.Stride() != 0 ? end[i] : end[0]);
	}

	// Marks the lane in its metadata byte, keeping the other bits, and flags the context so that
	// the request is visible without scanning the lanes. Does nothing when the layer has no
	// metadata stream.
	void	SLanes::Kill(u32 i) const
	{
		u8	*meta = Stream<u8>("self.metaData");
		if (meta == nullptr)
			return;
		meta[i] |= 0x80u;
		m_Context.m_Flags |= CParticleEvaluationContext::Flag_KillRequested;
	}

	void	CNativeUpdater::_RunSpawnPrograms(CParticleEvaluationContext &context, CParticleRandomContext &) const
	{
		if (m_Spec->m_NativeSpawn != nullptr)
			m_Spec->m_NativeSpawn(context);
	}

	// A stage beyond the native list, or one with a null entry, leaves the particles as they are.
	void	CNativeUpdater::_RunEvolveKernel(CParticleEvaluationContext &context, CParticleRandomContext &) const
	{
		if (context.m_StageId < m_Spec->m_NativeStages.size() && m_Spec->m_NativeStages[context.m_StageId] != nullptr)
			m_Spec->m_NativeStages[context.m_StageId](context);
		// Done for a stage without a function too, so the context is reset after every stage.
		context.Reset();
	}

	// Returns null when the remapper table cannot be built, so callers get either a ready manager
	// or none.
	TRefPtr<CNativeManager>	CNativeManager::Create()
	{
		TRefPtr<CNativeManager>	manager = Mem::New<CNativeManager>();
		return manager != nullptr && manager->_BuildRemapperTable() ? manager : nullptr;
	}

	// Matches by descriptor address, and the first match wins. A medium whose descriptor was not
	// registered gets the base class's updater, which is how one effect can mix native and
	// compiled layers.
	PParticleUpdater_CPU	CNativeManager::_NewUpdater(CParticleMedium *medium)
	{
		for (const SLayer &layer : m_Layers)
		{
			if (medium != nullptr && medium->Descriptor() == layer.m_Descriptor)
				return Mem::New<CNativeUpdater>(this, medium, layer.m_Spec);
		}
		return CParticleUpdateManager_CPU::_NewUpdater(medium);
	}

	//----------------------------------------------------------------------------
	// Layers

	namespace
	{
		// m_Size is in bytes and must agree with m_Type, for example 12 for a Float3. BuildLayer
		// and PlainLayer both declare these fields, and the native functions look streams up by
		// these names.
		struct SField { const char *m_Name; u32 m_Type; u32 m_Size; };
		const SField	kFields[] =
		{
			{ "self.lifeRatio", BaseType_Float, 4 }, { "self.invLife", BaseType_Float, 4 }, { "self.metaData", BaseType_UByte, 1 },
			{ "EffectID", BaseType_Int, 4 }, { "SelfID", BaseType_Int2, 8 }, { "ParentID", BaseType_Int2, 8 }, { "_DRandCtx", BaseType_Int, 4 },
			{ "Position", BaseType_Float3, 12 }, { "Velocity", BaseType_Float3, 12 },
		};

		// The script compiled into program (slot, stage) of the layer.
		bool	AddProgram(QwScriptsTest::CScriptHarness &harness, SParticleImplementationCache &cache, const char *script, u32 slot, u32 stage, std::string &failure)
		{
			// The script is lowered, optimized, compiled and written to a blob, which is stored
			// with its externals under the key of (slot, stage). Lowering errors are returned with
			// the script's text so a failing test shows which script was at fault.
			if (!harness.Lower(script))
			{
				failure = std::string(script) + "\n" + harness.MessageText();
				return false;
			}
			const PCompilerIR	ir = harness.Optimized(QwScriptsTest::kAllStages);
			CCompilerBackendCPU_VM	*backend = CCompilerBackendCPU_VM::Instance();
			// A missing IR or backend ends as a null program, so the single check below covers all
			// three failures.
			PCompilerBackendCPUProgram_VM	program = ir != nullptr && backend != nullptr ? backend->Compile(*ir, 2) : nullptr;
			TArray<u8>	blob;
			if (program == nullptr || !program->WriteBlob(blob, true))
			{
				failure = std::string("no program: ") + script;
				return false;
			}
			PBytecodeCache	record = Mem::New<CBytecodeCache>(MakeProgramKey(slot, stage));
			const TMemoryView<const SRuntimeExternal>	externals = program->Externals();
			// The externals are reinterpreted in place, so the two record types must keep the same
			// layout.
			if (record == nullptr || !record->SetProgram(blob.View(), TMemoryView<const SCompilerRuntimeExternal>(reinterpret_cast<const SCompilerRuntimeExternal*>(externals.Data()), externals.Count()),
														 program->ExternalFunctionNames()))
				return false;
			// The backend entry is made with the first program; later programs are appended to the
			// same entry.
			if (cache.m_Backends.Empty())
			{
				SBackendPrograms	programs;
				programs.m_Name = CStringId("CPU_VM");
				cache.m_Backends.PushBack(static_cast<SBackendPrograms&&>(programs));
			}
			cache.m_Backends[0].m_Programs.PushBack(record);
			// One bit per slot: slot 0 sets 1 and slots 1 to 5 set 62, so a layer with both has a
			// mask of 63. Further stages set the same bits again.
			cache.m_ActiveEvaluatorMask |= 1u << slot;
			return true;
		}
	}

	bool	AddLayerProgram(QwScriptsTest::CScriptHarness &harness, CParticleDescriptor &layer, const char *script, u32 slot, u32 stage, std::string &failure)
	{
		return AddProgram(harness, layer.m_Implementation, script, slot, stage, failure);
	}

	// Fills the declaration by hand instead of building it from an authored effect. Returns null
	// when a program or the stream definition cannot be made.
	TRefPtr<CParticleDescriptor>	BuildLayer(QwScriptsTest::CScriptHarness &harness, const SLayerSpec &spec, std::string &failure)
	{
		TRefPtr<CParticleDescriptor>	d = Mem::New<CParticleDescriptor>();
		SParticleDeclaration	&decl = d->m_Declaration;
		for (const SField &f : kFields)
			decl.AddField(CStringId(f.m_Name), f.m_Type, f.m_Size, SParticleDeclaration::SField::Flag_Used);
		decl.m_NeedsEvolveOnDeath = spec.m_EvolveOnDeath;
		decl.m_FeatureFlags = spec.m_UsesTimeScales ? 4u : 0u;
		decl.m_Built = true;
		SParticleImplementationCache	&impl = d->m_Implementation;
		// Stages and waiting states are added together so that both lists have one entry per
		// stage, including stages whose script is null.
		for (u32 s = 0; s < spec.m_Stages.size(); ++s)
		{
			decl.AddStage();
			impl.m_WaitingStates.PushBack(SParticleImplementationCache::SWaitingStates());
		}
		// The spawn script is the one program in slot 0. A null script adds none, which suits a
		// layer spawned by a native function.
		if (spec.m_Spawn != nullptr && !AddProgram(harness, impl, spec.m_Spawn, 0, 0, failure))
			return nullptr;
		for (u32 s = 0; s < spec.m_Stages.size(); ++s)
		{
			// The uniform-time programs of the four execution rates (a page's
			// level of detail picks one each pass) and the varying-time one:
			// the same script, as a stage whose code runs at every rate.
			for (u32 slot = 1; slot <= 5 && spec.m_Stages[s] != nullptr; ++slot)
			{
				// A stage fills slots 1 to 5, so a layer with a spawn script and two scripted
				// stages holds 1 + 2 * 5 = 11 programs.
				if (!AddProgram(harness, impl, spec.m_Stages[s], slot, s, failure))
					return nullptr;
			}
		}
		// The usage is recorded on stage 0, so a layer without stages cannot take a spatial layer.
		if (spec.m_SpatialLayer != nullptr && !spec.m_Stages.empty())
		{
			SParticleDeclaration::SSpatialLayer	&spatial = decl.m_SpatialLayers[decl.AddSpatialLayer(CStringId(spec.m_SpatialLayer))];
			spatial.m_Name = CString(spec.m_SpatialLayer);
			spatial.m_CellSize = 1.0f;
			decl.m_Stages[0].m_SpatialLayerUsage.PushBack(SParticleDeclaration::SStage::SSpatialLayerUsage{ 1, false });
		}
		d->SetMicroUpdates(spec.m_MicroUpdatesMax, spec.m_MicroUpdatesFixed, spec.m_MicroUpdatesTarget);
		d->SetPrewarmSettings(spec.m_PrewarmMaxTicks > 1 ? 1u : 2u, spec.m_PrewarmMaxTicks, spec.m_PrewarmTickDelta);
		d->SetSimulationPreferences(CParticleDescriptor::SimLocation_CPU, StorageHintForCapacity(spec.m_PageCapacity), 0);
		d->LayerName = CString(spec.m_Name);
		// Comes after the fields and the simulation preferences, which have to be in place when
		// the streams are laid out.
		if (!d->BuildStreamDef())
			return nullptr;
		// Marked built and usable by hand, and only once the stream definition has succeeded.
		d->m_State = CParticleDescriptor::State_Built;
		d->m_Usable = true;
		return d;
	}

	//----------------------------------------------------------------------------
	// World

	CWorld::CWorld(const PParticleUpdateManager &manager)
	:	m_Collection(Mem::New<CParticleMediumCollection>(nullptr, manager))
	{
	}

	// The order matters. The fence first waits for running updates, so no job is left working on
	// what is released next. The descriptors go last, after the collection whose mediums are bound
	// to them.
	CWorld::~CWorld()
	{
		if (m_Collection != nullptr)
			m_Collection->UpdateFence(CEvent::Infinite);
		m_Instances.clear();
		m_Mediums.clear();
		m_Collection = nullptr;
		m_Descriptors.clear();
	}

	bool	CWorld::AddLayer(QwScriptsTest::CScriptHarness &harness, const SLayerSpec &spec, std::string &failure)
	{
		TRefPtr<CParticleDescriptor>	d = BuildLayer(harness, spec, failure);
		if (d == nullptr)
			return false;
		CNativeManager	*native = m_Collection->UpdateManager()->UpdaterClass() == CParticleUpdater_CPU::StaticUpdaterClass() ?
								  static_cast<CNativeManager*>(m_Collection->UpdateManager()) : nullptr;
		// Must precede the medium's creation below, during which the manager looks the descriptor
		// up. The spec is passed by address, so it has to outlive the world.
		if (native != nullptr)
			native->AddLayer(d.Get(), &spec);
		CParticleMedium	*medium = m_Collection->FindOrCreateCompatibleMedium(d.Get());
		// A medium can exist without an updater when its set-up failed; its messages then tell why
		// and are added to the failure text.
		if (medium == nullptr || medium->Updater() == nullptr)
		{
			failure = "no medium for " + std::string(spec.m_Name);
			if (medium != nullptr && medium->Messages() != nullptr)
				for (u32 i = 0; i < medium->Messages()->Count(); ++i)
					failure += std::string("\n") + (*medium->Messages())[i].m_Text.Data();
			return false;
		}
		// Both lists grow together and only on success, so the layer index taken by the other
		// methods is the order of successful AddLayer calls.
		m_Descriptors.push_back(d);
		m_Mediums.push_back(medium);
		return true;
	}

	CEffectID	CWorld::Register()
	{
		PParticleEffectInstance	instance = CParticleEffectInstance::Create(nullptr, m_Collection.Get());
		// Keeps a reference so that the instance lives until the world is destroyed.
		m_Instances.push_back(instance);
		return m_Collection->RegisterEffectInstance(instance.Get(), false, 0.0f, 0.0f);
	}

	// Spawns n particles of one instance at evenly spaced times with consecutive seeds. With n =
	// 3, step = 0.001 and seed = 7, the times are 0.001, 0.002 and 0.003 and the seeds 7, 8 and 9.
	void	CWorld::Spawn(u32 layer, CEffectID id, u32 n, float step, u32 seed, bool seeded)
	{
		std::vector<float>	times(n);
		std::vector<u32>	ids(n, id), seeds(n);
		for (u32 i = 0; i < n; ++i)
		{
			times[i] = float(i + 1) * step;
			seeds[i] = seed + i;
		}
		// Takes one reference per requested particle before the request is made, so the instance
		// is already held when the particles come to exist.
		m_Collection->IncrementEffectIDRefs(id, n, true);
		// The views point into local vectors and are valid just for this call. Without seeding an
		// empty seed view is passed.
		m_Mediums[layer]->Updater()->SpawnStream(TStridedMemoryView<const float>(times.data(), n), TStridedMemoryView<const u32>(ids.data(), n),
												 seeded ? TStridedMemoryView<const u32>(seeds.data(), n) : TStridedMemoryView<const u32>());
	}

	// UpdateDt starts the work and the fence waits for it without a time limit, so the storage may
	// be read once this returns.
	void	CWorld::Frame(float dt)
	{
		m_Collection->UpdateDt(dt);
		m_Collection->UpdateFence(CEvent::Infinite);
	}

	// The cast is unchecked; it relies on layers asking for CPU simulation, as BuildLayer and
	// PlainLayer do.
	CParticleStorage_MainMemory	*CWorld::Storage(u32 layer) const
	{
		return static_cast<CParticleStorage_MainMemory*>(m_Mediums[layer]->Storage());
	}

	CParticleUpdater_CPU	*CWorld::Updater(u32 layer) const
	{
		return static_cast<CParticleUpdater_CPU*>(m_Mediums[layer]->Updater());
	}

	u32		CWorld::ParticleCount(u32 layer) const
	{
		return Storage(layer)->ParticleCount();
	}

	// Copies the streams out page by page, one byte vector per stream of a page. If pages have 9
	// streams, entry 9 is the first stream of the second page.
	std::vector<std::vector<u8>>	CWorld::Streams(u32 layer) const
	{
		std::vector<std::vector<u8>>	out;
		CParticleStream_MainMemory	&main = *Storage(layer)->MainStream();
		main.LockPages();
		for (u32 p = 0; p < main.PageCount(); ++p)
		{
			const CParticlePage	&page = *main.Pages()[p];
			for (u32 s = 0; s < page.StreamCount(); ++s)
			{
				const u8	*data = page.StreamData(s);
				// Copies the bytes of the particles in use, not the page's whole capacity, whose
				// remainder holds nothing meaningful.
				out.emplace_back(data, data + u64(page.ElementSize(s)) * page.Count());
			}
		}
		main.UnlockPages();
		return out;
	}

	//----------------------------------------------------------------------------
	// The four layers

	namespace
	{
		// These scripts and the native functions below are two forms of the same simulation, so a
		// change to one needs the same change in the other. An inverse life of 0.5 means two
		// seconds, 4.0 a quarter of a second.
		const char	kSpawn[] = "self.invLife = 0.5; Position = float3(scene.time, 0.0, 0.0); Velocity = float3(1.0, 4.0, 0.0);";
		const char	kShortSpawn[] = "self.invLife = 4.0; Position = float3(scene.time, 0.0, 0.0); Velocity = float3(1.0, 4.0, 0.0);";
		// Drag applies to the velocity that gravity has just changed. With y = 4 and a step of
		// 0.01, gravity gives 3.9019 and drag 3.9019 * 0.995, about 3.8824.
		const char	kGravityDrag[] = "Velocity = Velocity + float3(0.0, -9.81, 0.0) * scene.dt; Velocity = Velocity * (1.0 - 0.5 * scene.dt);";
		const char	kMove[] = "Position = Position + Velocity * scene.dt;";
		// Joins kGravityDrag and kMove in one stage, so the one-stage and two-stage layers do the
		// same arithmetic.
		const char	kFull[] = "Velocity = Velocity + float3(0.0, -9.81, 0.0) * scene.dt; Velocity = Velocity * (1.0 - 0.5 * scene.dt); "
							  "Position = Position + Velocity * scene.dt;";
		const char	kFloor[] = "Velocity = Velocity + float3(0.0, -9.81, 0.0) * scene.dt; Position = Position + Velocity * scene.dt; self.kill(Position.y < -0.05);";

		// The native form of kSpawn and kShortSpawn, which differ only in inverse life. The
		// streams are used unchecked, so the layer must declare all three fields, as kFields does.
		void	NativeSpawn(CParticleEvaluationContext &context, float invLife)
		{
			const SLanes	l(context);
			float	*inv = l.Stream<float>("self.invLife");
			CFloat3	*p = l.Stream<CFloat3>("Position");
			CFloat3	*v = l.Stream<CFloat3>("Velocity");
			for (u32 i = 0; i < l.Count(); ++i)
			{
				inv[i] = invLife;
				p[i] = CFloat3(l.Time(i), 0.0f, 0.0f);
				v[i] = CFloat3(1.0f, 4.0f, 0.0f);
			}
		}
		void	NativeSpawnLong(CParticleEvaluationContext &context) { NativeSpawn(context, 0.5f); }
		void	NativeSpawnShort(CParticleEvaluationContext &context) { NativeSpawn(context, 4.0f); }

		void	GravityDrag(const SLanes &l, bool drag)
		{
			CFloat3	*v = l.Stream<CFloat3>("Velocity");
			for (u32 i = 0; i < l.Count(); ++i)
			{
				const float	dt = l.Dt(i);
				// The zero terms repeat the script's vector addition component by component. They
				// are not idle: adding +0 turns a -0 into +0, which would show in a byte
				// comparison.
				CFloat3		w(v[i].x() + 0.0f * dt, v[i].y() + -9.81f * dt, v[i].z() + 0.0f * dt);
				if (drag)
				{
					const float	k = 1.0f - 0.5f * dt;
					w = CFloat3(w.x() * k, w.y() * k, w.z() * k);
				}
				v[i] = w;
			}
		}
		// Reads the velocity as it stands, so it must run after GravityDrag to move the particles
		// by the new velocity, as the scripts do.
		void	Move(const SLanes &l)
		{
			CFloat3			*p = l.Stream<CFloat3>("Position");
			const CFloat3	*v = l.Stream<CFloat3>("Velocity");
			for (u32 i = 0; i < l.Count(); ++i)
			{
				const float	dt = l.Dt(i);
				p[i] = CFloat3(p[i].x() + v[i].x() * dt, p[i].y() + v[i].y() * dt, p[i].z() + v[i].z() * dt);
			}
		}
		void	NativeGravityDrag(CParticleEvaluationContext &context) { GravityDrag(SLanes(context), true); }
		void	NativeMove(CParticleEvaluationContext &context) { Move(SLanes(context)); }
		void	NativeFull(CParticleEvaluationContext &context)
		{
			const SLanes	l(context);
			GravityDrag(l, true);
			Move(l);
		}
		void	NativeFloor(CParticleEvaluationContext &context)
		{
			const SLanes	l(context);
			// No drag here, matching kFloor. The height is tested after the move, so a particle
			// that crosses the floor in this step is killed in this step.
			GravityDrag(l, false);
			Move(l);
			const CFloat3	*p = l.Stream<CFloat3>("Position");
			for (u32 i = 0; i < l.Count(); ++i)
			{
				if (p[i].y() < -0.05f)
					l.Kill(i);
			}
		}
	}

	// Each layer covers a different path: a single stage, two stages with prewarm, kills with
	// evolve on death, and fixed micro-updates with time scales. Scripts and native functions are
	// set in pairs, with native stages in the order of the scripted ones.
	std::vector<SLayerSpec>	FourLayers()
	{
		std::vector<SLayerSpec>	layers(4);
		layers[0].m_Name = "qw_one_stage";
		layers[0].m_Spawn = kSpawn;
		layers[0].m_NativeSpawn = &NativeSpawnLong;
		layers[0].m_Stages = { kFull };
		layers[0].m_NativeStages = { &NativeFull };

		layers[1].m_Name = "qw_two_stages";
		layers[1].m_Spawn = kSpawn;
		layers[1].m_NativeSpawn = &NativeSpawnLong;
		layers[1].m_Stages = { kGravityDrag, kMove };
		layers[1].m_NativeStages = { &NativeGravityDrag, &NativeMove };
		layers[1].m_PrewarmMaxTicks = 4;			// newborns live the rest of a frame in up to 4 ticks
		layers[1].m_PrewarmTickDelta = 0.005f;

		layers[2].m_Name = "qw_floor";
		layers[2].m_Spawn = kShortSpawn;
		layers[2].m_NativeSpawn = &NativeSpawnShort;
		layers[2].m_Stages = { kFloor };
		layers[2].m_NativeStages = { &NativeFloor };
		layers[2].m_EvolveOnDeath = true;

		layers[3].m_Name = "qw_micro_updates";
		layers[3].m_Spawn = kSpawn;
		layers[3].m_NativeSpawn = &NativeSpawnLong;
		layers[3].m_Stages = { kFull };
		layers[3].m_NativeStages = { &NativeFull };
		layers[3].m_MicroUpdatesMax = 4;
		layers[3].m_MicroUpdatesTarget = 0.01f;
		layers[3].m_MicroUpdatesFixed = true;
		layers[3].m_UsesTimeScales = true;
		return layers;
	}
}

//----------------------------------------------------------------------------
// Recording updater

#include "updaters_recording.h"

namespace QwUpdatersTest
{
	void	CRecordingUpdater::UpdateLaunchAsync(const SUpdateSimArgs &simArgs, CParticleStorage *storage, CUpdateLauncherJobSink &sink, const SUpdateSyncJobs &syncJobs)
	{
		{
			// The inner scope releases the lock before the real launch below, so the base class
			// never runs while m_Lock is held.
			std::lock_guard<std::mutex>	lock(m_Lock);
			SLaunchRecord	r;
			r.m_Medium = m_Medium;
			r.m_StageSyncBase = syncJobs.m_StageSyncBase;
			r.m_StageJobs = syncJobs.m_StageSyncJobs.Count();
			// m_Caller has to be set by the test to the thread that calls Update, or this
			// comparison means nothing.
			r.m_OnCaller = CCurrentThread::ThreadID() == m_Caller;
			m_Launches.push_back(r);
		}
		// Without m_RunTasks the call is recorded and no simulation work is launched.
		if (m_RunTasks)
			CParticleUpdater_CPU::UpdateLaunchAsync(simArgs, storage, sink, syncJobs);
	}

	// Consumes one count per call: with m_NewbornsLeft at 2 it returns true twice, then falls back
	// to the real check, or to false when tasks are off.
	bool	CRecordingUpdater::HasPendingNewborns(CParticleStorage *storage) const
	{
		u32	left = m_NewbornsLeft.load();
		while (left != 0)
		{
			// A failed exchange reloads the current count into left, so concurrent callers never
			// take the same count twice or bring it below zero.
			if (m_NewbornsLeft.compare_exchange_weak(left, left - 1))
				return true;
		}
		return m_RunTasks && CParticleUpdater_CPU::HasPendingNewborns(storage);
	}

	void	CRecordingUpdater::LaunchNewbornUpdate(const SUpdateSimArgs &simArgs, u32 pass, CParticleStorage *storage, CUpdateLauncherJobSink &sink, CAsynchronousJob *job)
	{
		{
			std::lock_guard<std::mutex>	lock(m_Lock);
			m_NewbornPasses.push_back(pass);
		}
		if (m_RunTasks)
			CParticleUpdater_CPU::LaunchNewbornUpdate(simArgs, pass, storage, sink, job);
	}

	void	CRecordingUpdater::FinalUpdate(const SUpdateSimArgs &simArgs, CParticleStorage *storage, CUpdateLauncherJobSink &sink, CAsynchronousJob *finalJob)
	{
		{
			std::lock_guard<std::mutex>	lock(m_Lock);
			++m_FinalUpdates;
		}
		if (m_RunTasks)
			CParticleUpdater_CPU::FinalUpdate(simArgs, storage, sink, finalJob);
	}

	TRefPtr<CRecordingManager>	CRecordingManager::Create()
	{
		TRefPtr<CRecordingManager>	manager = Mem::New<CRecordingManager>();
		return manager != nullptr && manager->_BuildRemapperTable() ? manager : nullptr;
	}

	// Unlike BuildLayer it compiles no script and leaves the implementation cache without
	// programs, so it needs no script harness.
	TRefPtr<CParticleDescriptor>	PlainLayer(u32 stages)
	{
		TRefPtr<CParticleDescriptor>	d = Mem::New<CParticleDescriptor>();
		SParticleDeclaration	&decl = d->m_Declaration;
		for (const SField &f : kFields)
			decl.AddField(CStringId(f.m_Name), f.m_Type, f.m_Size, SParticleDeclaration::SField::Flag_Used);
		decl.m_Built = true;
		for (u32 s = 0; s < stages; ++s)
			decl.AddStage();
		d->SetSimulationPreferences(CParticleDescriptor::SimLocation_CPU, CParticleStorage_MainMemory::SizeHint_Tiny, 0);
		d->BuildStreamDef();
		d->m_State = CParticleDescriptor::State_Built;
		d->m_Usable = true;
		return d;
	}

	// Tests whether a value of a predicts the next lane's value in b. Pairs are counted by their
	// top four bits in 16 by 16 cells and compared with an even spread. Both vectors need the same
	// size, at least two.
	double	PairChiSquare(const std::vector<u32> &a, const std::vector<u32> &b)
	{
		double	table[16][16] = {};
		const u32	n = u32(a.size()) - 1;
		for (u32 i = 0; i < n; ++i)
			table[a[i] >> 28][b[i + 1] >> 28] += 1.0;
		// With 4096 lanes there are 4095 pairs, about 16 per cell. Independent draws give a result
		// near 255, the degrees of freedom; if all pairs fell into one cell it would be 4095 *
		// 255.
		const double	expected = double(n) / 256.0;
		double	chi = 0.0;
		for (const auto &row : table)
			for (double v : row)
				chi += (v - expected) * (v - expected) / expected;
		return chi;
	}

	// Takes the states by value so that drawing leaves the caller's vector alone. Both fills use
	// the same context, so second holds the draw that follows first in each lane.
	void	Draws(std::vector<u32> states, std::vector<u32> &first, std::vector<u32> &second)
	{
		const CParticleRandomContext	random(nullptr, states.data(), u32(states.size()));
		first.assign(states.size(), 0);
		second.assign(states.size(), 0);
		random.FillRandomU32(1, TMemoryView<u32>(first.data(), u32(first.size())), 0, 0);
		random.FillRandomU32(1, TMemoryView<u32>(second.data(), u32(second.size())), 0, 0);
	}

	void	TriggerAndKick(CParticleEvaluationContext &context)
	{
		using namespace ParticleScript::CPU;
		const u32	n = context.ParticleCount();
		std::vector<SEventHandle>	handles(n);
		// All bits set is true for a script condition, so every lane triggers, halfway through its
		// step.
		std::vector<s32>			condition(n, -1);
		std::vector<float>			fraction(n, 0.5f);
		_FnTriggerEvent(TStridedMemoryView<SEventHandle>(handles.data(), n), TStridedMemoryView<const s32>(condition.data(), n),
						TStridedMemoryView<const float>(fraction.data(), n), &context);
		TMemoryView<u8>	baked;
		if (!context.AcquireTempBuffer(CStringId(kEventBakedCacheKey), 16, baked, 0))
			return;
		// Zeroed before the record count is written, so the rest of the header does not hold bytes
		// left from earlier use.
		memset(baked.Data(), 0, 16);
		SEventBakedHeader	&header = *reinterpret_cast<SEventBakedHeader*>(baked.Data());
		header.m_RecordCount = n;
		const s32	handle = 0;
		// The stride of 0 lets all lanes share the single handle.
		_FnKickEventMember(CGuid(0), TStridedMemoryView<const s32>(&handle, 1, 0), nullptr, &context);
	}

	// Wires an effect whose entry point spawns the parent, layer 0, and whose Kick event spawns
	// the targets, layers 1 and up. The specs must outlive the world, since native ones are
	// registered by address.
	bool	CKickWorld::BuildKickEffect(QwScriptsTest::CScriptHarness &harness, const SLayerSpec &parent, const std::vector<const SLayerSpec*> &targets,
										const std::vector<std::pair<const char*, u32>> &fields, std::string &failure)
	{
		m_Manager = CNativeManager::Create();
		m_Collection = Mem::New<CParticleMediumCollection>(nullptr, PParticleUpdateManager(m_Manager.Get()));
		m_File.reset(new QwParticlesTest::CScratchFile("tests/kicks.qwfx"));
		m_Effect = m_File->New<CParticleEffect>();
		TRefPtr<CEventConnectionMap>	map = Mem::New<CEventConnectionMap>(m_Effect.Get());
		const u32	entry = map->AddEntrySlot();
		const u32	spawn = map->AddEventSlot(CStringId("Spawn"), kInvalidIndex);
		map->m_EntrySlots[entry].m_EventSlot = spawn;
		map->m_EntryPointID = entry;
		for (u32 l = 0; l <= targets.size(); ++l)
		{
			const u32	slot = map->AddLayerSlot();
			const SLayerSpec	&spec = l == 0 ? parent : *targets[l - 1];
			TRefPtr<CParticleDescriptor>	d = BuildLayer(harness, spec, failure);
			if (d == nullptr)
				return false;
			// The effect is set before the spatial descriptors are created, so they are made for a
			// layer that already knows its owner.
			d->m_Effect = m_Effect.Get();
			if (spec.m_SpatialLayer != nullptr && !d->CreateSpatialDescriptors())
			{
				failure = "no spatial descriptor";
				return false;
			}
			// One native function is enough to make the whole layer native. A layer without any is
			// not registered and runs its compiled programs.
			bool	native = spec.m_NativeSpawn != nullptr;
			for (FNativeStage stage : spec.m_NativeStages)
				native |= stage != nullptr;
			if (native)
				m_Manager->AddLayer(d.Get(), &spec);
			map->m_LayerSlots[slot].m_Descriptor = d;
			m_Descriptors.push_back(d);
		}
		map->m_EventSlots[spawn].m_LayerTargets.PushBack(0);
		const u32	kick = map->AddEventSlot(CStringId("Kick"), 0);
		// Layer slots are numbered in the order they were added above, so two targets are slots 1
		// and 2.
		for (u32 l = 1; l <= targets.size(); ++l)
			map->m_EventSlots[kick].m_LayerTargets.PushBack(l);
		map->m_LayerSlots[0].m_EventSlots.PushBack(kick);
		SParticleDeclaration::SEvent	event;
		event.m_NameId = CStringId("Kick");
		for (const auto &f : fields)
		{
			SParticleDeclaration::SEvent::SPayload	payload;
			payload.m_NameId = CStringId(f.first);
			payload.m_Type = f.second;
			event.m_Payloads.PushBack(payload);
		}
		// The parent must declare the event, with its payload fields, before the effect is
		// installed below and the updaters are set up.
		m_Descriptors[0]->m_Declaration.m_Events.PushBack(static_cast<SParticleDeclaration::SEvent&&>(event));
		m_Effect->m_ConnectionMap = map;
		if (!m_Effect->InstallInMediumCollection(m_Collection.Get(), false))
		{
			failure = "the effect does not install";
			return false;
		}
		const SEffectRegistryEntry	*e = m_Collection->FindEffectRegistryEntry(m_Effect.Get());
		// Collected in layer order, so m_Mediums[0] is the parent. A missing registry entry or
		// medium leaves the list short, which the count check below turns into a failure.
		for (u32 l = 0; e != nullptr && l <= targets.size(); ++l)
		{
			if (e->Medium(l) == nullptr)
				break;
			m_Mediums.push_back(e->Medium(l));
		}
		if (m_Mediums.size() != targets.size() + 1)
		{
			failure = "a layer has no medium";
			return false;
		}
		return true;
	}
}
