// The graph generators' shared evaluation: compile, private simulation,
// instance, dispatch grids and updates.
#include "RivudIrede_GraphGenerator.h"
#include "RivudIrede_AttributeExport.h"
#include "RivudIrede_Oven_Particle.h"

#include "pt_effect_compiler.h"
#include "ps_attributes.h"
#include "ps_effect.h"
#include "ps_effect_instance.h"
#include "ps_mediums.h"
#include "ps_nodegraph_build_options.h"
#include "ps_nodegraph_event_frontend.h"

#include "hbo_context.h"
#include "hbo_file.h"
#include "kr_locks.h"
#include "kr_mem.h"

namespace Flarewisp
{
	namespace GraphGenerators
	{
		// Runs a particle effect as a generator: it compiles the effect, gives it a private scene
		// and medium collection, starts an instance and updates it once per dispatch. Derived
		// contexts supply the effect, seed, scene, hooks and dispatches, while the base keeps the
		// order and the teardown. The scene must be set up before the instance, and both before a
		// dispatch, which CanDispatch tests. Teardown runs the other way and waits for updates
		// before releasing anything. The grid helpers split an extent into blocks and place each
		// dispatch in it.
		SDispatchGrid	DispatchGrid(const CUint3 &extent, u32 block)
		{
			SDispatchGrid	grid;
			for (u32 a = 0; a < 3; ++a)
			{
				// In 64 bits: an extent near 2^32 must not wrap to a small count.
				const u64	e = extent[a];
				// Rounds up, so a partly filled block still gets a dispatch; block must not be
				// zero. An extent of 9 with a block of 8 gives (9 + 7) / 8 = 2.
				const u64	count = (e + block - 1) / block;
				grid.m_Counts[a] = u32(count);
				// The extent is shared out again over the dispatches, so the size may be smaller
				// than the block: 9 over 2 gives 5. A zero extent has no dispatches and a size of
				// 0, which avoids a division by zero.
				grid.m_Dimensions[a] = count != 0 ? s32((e + count - 1) / count) : 0;
			}
			return grid;
		}

		// Turns a dispatch index into the first cell it covers, with x running fastest, then y,
		// then z. For counts of 2, 3 and 2, index 9 becomes coordinate (1, 1, 1). The index must
		// be below PerExtent(), or z would pass its count.
		CInt3	SDispatchGrid::SubCoord(u32 k, const CUint3 &extent) const
		{
			if (PerExtent() == 0)
				return CInt3(0);
			const u32	plane = m_Counts.x() * m_Counts.y();
			const u32	coord[3] = { (k % plane) % m_Counts.x(), (k % plane) / m_Counts.x(), k / plane };
			CInt3		sub;
			for (u32 a = 0; a < 3; ++a)
			{
				// For an extent of 9 split into 2 dispatches of 5, the second would start at 5 and
				// end past the extent. Moved back to 4 it covers cells 4 to 8, and cell 4 is
				// visited twice.
				s64	start = s64(coord[a]) * m_Dimensions[a];
				// The last dispatch of an overrunning axis steps back by one.
				if (coord[a] + 1 == m_Counts[a] && u64(m_Counts[a]) * u64(m_Dimensions[a]) > extent[a])
					--start;
				sub[a] = s32(start);
			}
			return sub;
		}

		// The total time is handed in and not added up here, so a dispatch's time depends only on
		// what its caller computed for it.
		SUpdateTimeArgs	TimeArgs(float dt, float totalTime)
		{
			SUpdateTimeArgs	args;
			args.m_Dt = dt;
			args.m_SecondDt = dt;
			args.m_TimeScale = 1.0f;
			args.m_TotalTime = double(totalTime);
			args.m_Collect = false;
			return args;
		}

		void	ReportCompileErrors(const SEffectBuildResult &result, const char *headline, CMessageStream &messages)
		{
			// The headline is passed as an argument and not as the format, so a percent sign in it
			// is printed as it stands.
			messages.Error("%s", headline);
			ParticleOven::PushBuildErrors(result, messages);
		}
	}

	//----------------------------------------------------------------------------

	CGraphSimulationCtx::CGraphSimulationCtx(CBaseObject *generator)
	:	m_Generator(generator)
	{
	}

	// The instance is dropped before the scene and collection it runs in are destroyed.
	CGraphSimulationCtx::~CGraphSimulationCtx()
	{
		_DropInstance();
		_DestroyOwnedSimulation();
		m_Generator = nullptr;
	}

	void	CGraphSimulationCtx::_DropInstance()
	{
		if (m_EffectInstance == nullptr)
			return;
		// Told nothing more: the listener would reach a context that is going.
		m_EffectInstance->m_StopNotifier.Remove(TCallbackChain<PParticleEffectInstance>::Make(this, &_OnEffectInstanceReleased));
		// Updates still running may use the instance, so they have to finish before the reference
		// is released.
		if (m_MediumCollection != nullptr)
			m_MediumCollection->UpdateFence(CEvent::Infinite);
		m_EffectInstance = nullptr;
	}

	// Does nothing for a collection given through SetMediumCollection, which belongs to its
	// caller. The collection is released before the scene, because SetScene gave it a pointer to
	// that scene.
	void	CGraphSimulationCtx::_DestroyOwnedSimulation()
	{
		if (!m_OwnsSimulation)
			return;
		if (m_MediumCollection != nullptr)
			m_MediumCollection->UpdateFence(CEvent::Infinite);
		m_MediumCollection = nullptr;
		m_OwnedCollection = nullptr;
		Mem::Delete(m_Scene);
		m_Scene = nullptr;
		m_OwnsSimulation = false;
	}

	bool	CGraphSimulationCtx::CanDispatch() const
	{
		return m_Generator != nullptr && m_MediumCollection != nullptr && m_EffectInstance != nullptr;
	}

	bool	CGraphSimulationCtx::CompileEffect(CMessageStream &messages)
	{
		const PParticleEffect	effect(_Effect());
		if (effect == nullptr)
			return false;
		// Must be paired with the unregister at the end; after this point no path returns early.
		AttributeExport::RegisterCallback(*effect);

		SEffectBuildOptions	options;
		options.SetMode(2);
		options.m_Determinism = true;
		SEffectBuildResult	result;
		bool				ok = false;
		{
			const CBaseObjectFile	*file = m_Generator->File();
			const CString			path = file != nullptr ? file->Path() : CString();
			IFileSystem				*fileSystem = file != nullptr && file->Context() != nullptr ? file->Context()->FileSystem() : nullptr;
			CEffectCompiler			compiler;
			if (compiler.SetupBytecodeCache(path, fileSystem) && compiler.AddBackendTarget(true, 1))
			{
				compiler.BindCacheCallbacks();
				SEffectCompilerConfig	config;
				config.m_Kind = 0;
				config.m_BuildOptions = &options;
				effect->SetCompilerConfig(config);
				// Each stage needs the one before it, and the short circuit skips the backends
				// when the connection map fails. Linking runs only after both have succeeded.
				ok = effect->BuildConnectionMapFromSource(result, true) && effect->CompileLayerBackends(compiler.BuildArgs(), result, true);
				if (ok)
					effect->LinkCompiledLayers(result);
				// All the stages share one result, so an error recorded in it fails the build even
				// when the calls returned true.
				ok = ok && !result.HasErrors();
				if (!ok)
					GraphGenerators::ReportCompileErrors(result, _CompileFailureText(), messages);
			}
		}
		AttributeExport::UnregisterCallback(*effect);
		return ok;
	}

	// Keeps a collection that is already there, whether built earlier or handed in, and creates a
	// private one otherwise.
	bool	CGraphSimulationCtx::SetupScene()
	{
		if (m_MediumCollection != nullptr)
			return true;
		// Set before the allocations, so that if one of them fails the destructor still frees what
		// the other one made.
		m_OwnsSimulation = true;
		m_Scene = _NewScene();
		m_OwnedCollection = Mem::New<CParticleMediumCollection>();
		m_MediumCollection = m_OwnedCollection.Get();
		if (m_MediumCollection == nullptr || m_Scene == nullptr)
			return false;
		m_MediumCollection->SetScene(m_Scene);
		// The hooks are written onto the scene, so this can only run once _NewScene() has given
		// one.
		_BindHooks();
		return true;
	}

	// Having no effect counts as success: no instance is made, and CanDispatch then holds the
	// dispatches back.
	bool	CGraphSimulationCtx::SetupEffectInstance()
	{
		if (m_EffectInstance != nullptr)
			return true;
		CParticleEffect	*effect = _Effect();
		if (effect == nullptr)
			return true;
		if (m_MediumCollection != nullptr && effect->InstallInMediumCollection(m_MediumCollection, false))
			m_EffectInstance = effect->Instantiate(m_MediumCollection);
		else
			m_EffectInstance = nullptr;
		if (m_EffectInstance == nullptr)
			return false;
		// A list that cannot grow leaves the instance unwatched; the start goes on.
		m_EffectInstance->m_StopNotifier.Add(TCallbackChain<PParticleEffectInstance>::Make(this, &_OnEffectInstanceReleased));
		// The attributes and seed go in before Start, so the effect already starts with them.
		_WriteStaticAttributes();
		m_EffectInstance->m_DeterministicSeed = true;
		m_EffectInstance->m_Seed = _Seed();
		SEffectStartArgs	start;
		return m_EffectInstance->Start(start);
	}

	// If clearing the collection releases the instance, the stop notifier empties m_EffectInstance
	// and the setup creates a new one. If the reference is still held, the setup returns at once
	// and keeps it.
	bool	CGraphSimulationCtx::ResetEffectInstance()
	{
		if (m_MediumCollection != nullptr)
		{
			m_MediumCollection->UpdateFence(CEvent::Infinite);
			m_MediumCollection->Clear();
		}
		return SetupEffectInstance();
	}

	// Switches to a simulation owned by the caller. A private one is torn down first, instance
	// before collection, and m_OwnsSimulation then stays false, so the new collection is never
	// destroyed here.
	void	CGraphSimulationCtx::SetMediumCollection(CParticleMediumCollection *collection, CParticleEffectInstance *instance)
	{
		if (m_OwnsSimulation)
		{
			_DropInstance();
			_DestroyOwnedSimulation();
		}
		m_MediumCollection = collection;
		if (m_EffectInstance.Get() != instance)
			m_EffectInstance = instance;
	}

	void	CGraphSimulationCtx::_OnEffectInstanceReleased(void *context, TRefPtr<CParticleEffectInstance>)
	{
		CGraphSimulationCtx	*self = static_cast<CGraphSimulationCtx*>(context);
		if (self->m_EffectInstance != nullptr)
			self->m_EffectInstance = nullptr;
	}

	void	CGraphSimulationCtx::DispatchAll()
	{
		if (!CanDispatch())
			return;
		// The count is read once, before any dispatch runs, and the indices go up from 0, which
		// the vector-field context needs to clear its output first.
		const u32	count = DispatchCount();
		for (u32 i = 0; i < count; ++i)
			Dispatch(i);
	}

	void	CGraphSimulationCtx::_SetAttribute(const char *name, u32 baseType, const void *value16)
	{
		if (m_EffectInstance == nullptr)
			return;
		// An effect need not declare every attribute a context offers; a name it lacks is passed
		// over silently.
		const u32	index = m_EffectInstance->FindAttributeId(CString(name));
		if (index == kInvalidIndex)
			return;
		// Written unclamped; a declaration of another type keeps its value.
		const CParticleAttributeDeclaration	*declaration = m_EffectInstance->AttributeDeclaration(index);
		if (declaration == nullptr || u32(declaration->m_ExportedType) != baseType)
			return;
		m_EffectInstance->SetRawAttribute(index, baseType, value16, true);
	}

	// Without a hook this blocks until the update is done, so the caller can read the results or
	// change the inputs on return. With m_OnDispatchDone set it returns unwaited, and the wait is
	// left to the receiver.
	void	CGraphSimulationCtx::_Advance(float dt, float totalTime)
	{
		m_MediumCollection->Update(GraphGenerators::TimeArgs(dt, totalTime));
		if (m_OnDispatchDone.IsSet())
		{
			m_OnDispatchDone(this);
			return;
		}
		m_MediumCollection->UpdateFence(CEvent::Infinite);
	}
}
