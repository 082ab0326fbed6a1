// The CPU updater's set-up: attribute remaps, spatial-layer bindings, runtime
// samplers, kernels, the spawn evaluator, the edit listeners and teardown.
#include "updater_cpu_internal.h"
#include "ps_descriptor.h"
#include "ps_descriptor_spatial.h"
#include "ps_effect.h"
#include "ps_attribute_list.h"
#include "ps_attributes.h"
#include "ps_samplers_animtrack.h"
#include "ps_samplers_audio.h"
#include "ps_samplers_curve.h"
#include "ps_samplers_event_stream.h"
#include "ps_samplers_grid.h"
#include "ps_samplers_image.h"
#include "ps_samplers_image_atlas.h"
#include "ps_samplers_shape.h"
#include "ps_samplers_text.h"
#include "ps_samplers_vectorfield.h"

#include "cp_backend.h"
#include "hbo_context.h"
#include "hbo_file.h"
#include "kr_message_stream.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	namespace
	{
		// A declared name compares without its four-character prefix.
		const char	*UnprefixedName(CStringId name) { return SParticleDeclaration::UnprefixedName(name); }

		// The shared signature of the default factories, which lets the declared type code index
		// the table directly. The sampler comes back through result, and the caller tests it for
		// null.
		typedef void	(*FCreateDefault)(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);

		// The default sampler of each declared type code, 1 to 10.
		const FCreateDefault	kDefaultSamplers[] =
		{
			nullptr,
			&CParticleSamplerCPU_AnimTrack::Create,
			&CParticleSamplerCPU_Spectrum::Create,
			&CParticleSamplerCPU_Curve::Create,
			&CParticleSamplerCPU_EventStream::Create,
			&CParticleSamplerCPU_Shape::Create,
			&CParticleSamplerCPU_Texture::Create,
			&CParticleSamplerCPU_TextureAtlas::Create,
			&CParticleSamplerCPU_Grid::Create,
			&CParticleSamplerCPU_Text::Create,
			&CParticleSamplerCPU_Turbulence::Create,
		};

		// Follows effect, file and context to the resource manager, and gives null as soon as one
		// link is missing.
		void	*EffectResourceContext(const CParticleEffect *effect)
		{
			const CBaseObjectFile	*file = effect != nullptr ? effect->File() : nullptr;
			const HBO::CContext		*context = file != nullptr ? file->Context() : nullptr;
			return context != nullptr ? static_cast<void*>(context->ResourceManager()) : nullptr;
		}

		typedef CParticleDescriptor::CListeners	CDescriptorListeners;
		typedef CParticleEffect::CEffectCallbacks	CEffectListeners;
	}

	CParticleUpdater_CPU::~CParticleUpdater_CPU()
	{
		// Goes first so that no edit callback reaches an updater that is half torn down. It also
		// still needs m_Effect, which is dropped further down.
		_RemoveListeners();
		m_SpawnEvaluators.Clear();
		m_Evaluators.Clean();
		// The evaluators were bound to these layers and samplers, so they are released before
		// them.
		_ClearSpatialLayers();
		m_Implementation.m_Samplers.Clean();
		m_EvolveKernel = nullptr;
		m_Effect = nullptr;
		m_LODJob = nullptr;
	}

	CParticleUpdateManager_CPU	*CParticleUpdater_CPU::_CPUManager() const
	{
		// The class comparison is what justifies the static_cast: a manager of another kind gives
		// null.
		return m_Manager != nullptr && m_Manager->UpdaterClass() == StaticUpdaterClass() ? static_cast<CParticleUpdateManager_CPU*>(m_Manager) : nullptr;
	}

	//----------------------------------------------------------------------------
	// Listeners

	void	CParticleUpdater_CPU::_AddListeners()
	{
		CParticleDescriptor	*descriptor = const_cast<CParticleDescriptor*>(Descriptor());
		if (descriptor != nullptr)
			descriptor->m_OnRebuilt.Add(CDescriptorListeners::Make<CParticleUpdater_CPU, &CParticleUpdater_CPU::_OnDescriptorModified>(this));
		if (m_Effect != nullptr)
			m_Effect->m_OnAttributesRebuilt.Add(CEffectListeners::Make<CParticleUpdater_CPU, &CParticleUpdater_CPU::_OnEffectModified>(this));
		// Remembered so that the removal addresses the object that was listened to, whatever
		// Descriptor() returns by then.
		m_ListenedDescriptor = descriptor;
		m_Listening = true;
	}

	// Can be called at any time: m_Listening makes it do nothing when Setup failed before adding
	// the listeners, or when they are already gone. Add and Remove must build the same delegate
	// for the entry to be found.
	void	CParticleUpdater_CPU::_RemoveListeners()
	{
		if (!m_Listening)
			return;
		if (m_ListenedDescriptor != nullptr)
			const_cast<CParticleDescriptor*>(m_ListenedDescriptor)->m_OnRebuilt.Remove(CDescriptorListeners::Make<CParticleUpdater_CPU, &CParticleUpdater_CPU::_OnDescriptorModified>(this));
		if (m_Effect != nullptr)
			m_Effect->m_OnAttributesRebuilt.Remove(CEffectListeners::Make<CParticleUpdater_CPU, &CParticleUpdater_CPU::_OnEffectModified>(this));
		m_ListenedDescriptor = nullptr;
		m_Listening = false;
	}

	void	CParticleUpdater_CPU::_OnDescriptorModified(CParticleDescriptor *)
	{
		// Only raises a flag, with release order, and rebuilds nothing inside the callback.
		__atomic_store_n(&m_DescriptorModified, true, __ATOMIC_RELEASE);
	}

	// Refreshes what depends on the effect's attributes, namely both remaps and the samplers, and
	// rebinds the existing evaluators to them without compiling anything again.
	void	CParticleUpdater_CPU::_OnEffectModified(CParticleEffect *effect)
	{
		(void)effect;
		// With a full rebuild already due, refreshing the bindings would be wasted work.
		if (NeedsRebuild())
			return;
		const CParticleDescriptor	*descriptor = Descriptor();
		if (descriptor == nullptr)
			return;
		// The evaluators are rebound in place: no update may be reading them.
		_UpdateFence();
		const CScopedCallContext	asset("Asset", AssetPath());
		CMessageStream	messages(CMessageStream::Option_LogOnDestruction);
		const SParticleDeclaration	&declaration = descriptor->m_Declaration;
		// Everything is built aside: a failure leaves the running set intact.
		TArray<u32>					samplerRemap, attributeRemap;
		TArray<PParticleSamplerCPU>	samplers;
		if (!_BuildAttribSamplerRemap(samplerRemap, m_Effect.Get(), declaration) || !_BuildAttribRemap(attributeRemap, m_Effect.Get(), declaration) ||
			!_CreateRuntimeSamplers(declaration, samplers, messages))
		{
			messages.Error("CPU updater: couldn't re-create sampler bindings after effect was modified");
			return;
		}
		// The casts move the arrays, as std::move would. All three must be in place before the
		// loop, since the evaluators read the new remap and bind against m_Implementation.
		m_AttribSamplerRemap = static_cast<TArray<u32>&&>(samplerRemap);
		m_AttribRemap = static_cast<TArray<u32>&&>(attributeRemap);
		m_Implementation.m_Samplers = static_cast<TArray<PParticleSamplerCPU>&&>(samplers);
		// One that no longer binds keeps no bindings and runs nothing (it said why).
		for (const PParticleEvaluator_CPU &evaluator : m_Evaluators)
		{
			// The spawn evaluator is reached too, because Setup also lists it in m_Evaluators.
			evaluator->RemapAttributes(m_AttribRemap.View());
			evaluator->Bind(m_Implementation, declaration);
		}
	}

	//----------------------------------------------------------------------------
	// Set-up

	u32	CParticleUpdater_CPU::_FindAttribSamplerIndex(const CParticleEffect *effect, const SParticleDeclaration::SSampler &sampler)
	{
		// An invalid index means that the effect does not override this sampler: it is flagged
		// plain, there is no effect or attribute list, or the lookup by unprefixed name finds
		// none.
		if ((sampler.m_Flags & SParticleDeclaration::SSampler::kFlag_Plain) != 0 || effect == nullptr || effect->AttributeFlatList.Get() == nullptr)
			return kInvalidIndex;
		return effect->FindAttributeSamplerId(UnprefixedName(sampler.m_NameId));
	}

	// Entry i of the result belongs to declared sampler i, and samplers without an override keep
	// an invalid index so that the positions hold.
	bool	CParticleUpdater_CPU::_BuildAttribSamplerRemap(TArray<u32> &remap, const CParticleEffect *effect, const SParticleDeclaration &declaration)
	{
		const u32	n = declaration.m_Samplers.Count();
		if (!remap.Resize(n))
			return false;
		for (u32 i = 0; i < n; ++i)
			remap[i] = _FindAttribSamplerIndex(effect, declaration.m_Samplers[i]);
		return true;
	}

	// Goes from name to attribute ID, then from ID to slot. If declared attribute 0 has ID 3 and
	// m_AttributeSlots[3] is 7, remap[0] becomes 7. An unknown name, or an ID past the slots,
	// leaves an invalid index and is not a failure.
	bool	CParticleUpdater_CPU::_BuildAttribRemap(TArray<u32> &remap, const CParticleEffect *effect, const SParticleDeclaration &declaration)
	{
		const u32	n = declaration.m_Attributes.Count();
		if (!remap.Resize(n))
			return false;
		const CParticleAttributeList	*list = effect != nullptr ? effect->AttributeFlatList.Get() : nullptr;
		for (u32 i = 0; i < n; ++i)
		{
			const u32	id = list != nullptr ? effect->FindAttributeId(UnprefixedName(declaration.m_Attributes[i].m_NameId)) : kInvalidIndex;
			remap[i] = id != kInvalidIndex && id < list->m_AttributeSlots.Count() ? list->m_AttributeSlots[id] : kInvalidIndex;
		}
		return true;
	}

	// The array holds raw pointers that it owns, so each binding has to be deleted before the
	// array is emptied.
	void	CParticleUpdater_CPU::_ClearSpatialLayers()
	{
		for (SParticleImplementationSpatial *binding : m_Implementation.m_SpatialLayers)
		{
			if (binding != nullptr)
				Mem::Delete(binding);
		}
		m_Implementation.m_SpatialLayers.Clean();
	}

	// Makes one binding per declared spatial layer, in the same order, linking it to a compatible
	// medium of the collection and resolving the payload names to stream indices.
	bool	CParticleUpdater_CPU::_SetupSpatialLayers(const SParticleDeclaration &declaration)
	{
		const CParticleDescriptor	*descriptor = Descriptor();
		CParticleMediumCollection	*collection = MediumCollection();
		const u32	n = declaration.m_SpatialLayers.Count();
		// The declaration and the descriptor are matched by index, so their counts must agree.
		// Without a descriptor, only a declaration with no spatial layers passes.
		if (descriptor == nullptr || descriptor->m_SpatialDescriptors.Count() != n)
			return n == 0 && (descriptor == nullptr || descriptor->m_SpatialDescriptors.Empty());
		_ClearSpatialLayers();
		if (!m_Implementation.m_SpatialLayers.Reserve(n))
			return false;
		// Starts true so that a declaration without spatial layers succeeds.
		bool	lastFound = true;
		for (u32 i = 0; i < n; ++i)
		{
			SParticleImplementationSpatial	*binding = Mem::New<SParticleImplementationSpatial>();
			if (binding == nullptr)
			{
				_ClearSpatialLayers();
				return false;
			}
			// Stored before it is filled, so that any later failure frees it through
			// _ClearSpatialLayers.
			m_Implementation.m_SpatialLayers.PushBack(binding);
			binding->m_LayerIndex = i;
			binding->m_Self = binding;
			PParticleSpatialMedium	medium = collection != nullptr ? collection->FindOrCreateCompatibleSpatialMedium(descriptor->m_SpatialDescriptors[i].Get()) : nullptr;
			// Overwritten on each turn. Of three layers, a missing medium for the second still
			// succeeds and leaves that binding empty, while one missing for the third fails the
			// whole set-up.
			lastFound = medium != nullptr;
			if (medium == nullptr)
				continue;
			medium->RebuildStorageIFN();
			const SParticleDeclaration::SSpatialLayer	&usage = declaration.m_SpatialLayers[i];
			const u32	fields = usage.m_Payloads.Count();
			if (!binding->m_PayloadNames.Resize(fields) || !binding->m_PayloadStreamIds.Resize(fields))
			{
				_ClearSpatialLayers();
				return false;
			}
			CParticleSpatialStorage	*storage = medium->Storage();
			for (u32 j = 0; j < fields; ++j)
			{
				const CStringId	name = usage.m_Payloads[j].m_NameId;
				binding->m_PayloadNames[j] = name;
				u32	index = kInvalidIndex;
				// Stream indices are looked up in main-memory storage only, and the static_cast
				// below relies on that test. Otherwise, or for an empty or unknown name, the ID
				// ends up as -1.
				if (storage != nullptr && storage->IsMainMemory() && name != CStringId())
					index = static_cast<CParticleSpatialStorage_MainMemory*>(storage)->StreamIdFromName(name);
				binding->m_PayloadStreamIds[j] = index != kInvalidIndex ? s32(index) : -1;
			}
			// m_Layer is set only when the medium has a storage, so a binding with a layer had one
			// when it was made.
			if (storage != nullptr)
				binding->m_Layer = medium;
			else
				lastFound = false;
		}
		// Only the last spatial layer decides (an earlier one without medium
		// leaves its binding empty).
		if (!lastFound)
		{
			_ClearSpatialLayers();
			return false;
		}
		return true;
	}

	// Picks the source of one sampler: the effect's attribute sampler when one matches, else the
	// layer's own definition. A resource goes through the manager's remapper table, and without a
	// resource the default factory of the declared type is used.
	PParticleSamplerCPU	CParticleUpdater_CPU::_CreateRuntimeSampler(const SParticleDeclaration::SSampler &sampler, CMessageStream &messages) const
	{
		const CParticleUpdateManager_CPU	*manager = _CPUManager();
		CParticleUpdater_CPU	*self = const_cast<CParticleUpdater_CPU*>(this);
		const u32				override = _FindAttribSamplerIndex(m_Effect.Get(), sampler);
		CResourceDescriptor		*resource = HBO::Cast<CResourceDescriptor>(const_cast<CBaseObject*>(sampler.m_Definition));
		if (override != kInvalidIndex)
		{
			// The effect's attribute sampler feeds this one: its default, even
			// none (the sampler is then inline, fed by the instances alone),
			// stands for the layer's.
			const CParticleAttributeSamplerDeclaration	*attribute = m_Effect->AttributeSamplerDeclaration(override);
			resource = attribute != nullptr ? attribute->m_AttribSamplerDefaultValue.Get() : nullptr;
		}
		PParticleSamplerCPU	result;
		if (resource != nullptr)
		{
			// Without a CPU manager the result stays null and ends in the same error as a remapper
			// that fails.
			if (manager != nullptr)
				result = manager->Remapper(resource->RemapTypeIndex()).Call(self, resource, override, sampler.m_UsageFlags);
			if (result == nullptr)
			{
				const CString	name = resource->GetPathName();
				messages.Error("CPU updater: failed creating runtime CPU sampler \"%s\"", name.Data() != nullptr ? name.Data() : "");
			}
			// Returns even when null: a resource that cannot be remapped does not fall back to the
			// default factory.
			return result;
		}
		// Slot 0 is null and the table ends at 10, so type 0 or 11 creates nothing and reaches the
		// error below.
		if (sampler.m_Type < QW_ARRAY_COUNT(kDefaultSamplers) && kDefaultSamplers[sampler.m_Type] != nullptr)
		{
			// The curve's default takes no resource context.
			const void	*argument = sampler.m_Type == SParticleDeclaration::SSampler::SamplerType_Curve ? nullptr : EffectResourceContext(m_Effect.Get());
			// With no definition to hide, the declared sampler can be passed on as it is.
			if (sampler.m_Definition == nullptr)
				kDefaultSamplers[sampler.m_Type](result, self, override, sampler, argument);
			else
			{
				// The default factories take a definition of their kind for the
				// sampler's resource: the one the attribute sampler replaced
				// must not come back through them.
				SParticleDeclaration::SSampler	entry(sampler.m_Data, sampler.m_Type);
				entry.m_NameId = sampler.m_NameId;
				entry.m_Flags = sampler.m_Flags;
				entry.m_UsageFlags = sampler.m_UsageFlags;
				kDefaultSamplers[sampler.m_Type](result, self, override, entry, argument);
			}
		}
		if (result == nullptr)
			messages.Error("CPU updater: failed creating runtime CPU sampler \"%s\"", "<inline>");
		return result;
	}

	// Goes on after a failure so that every sampler that cannot be made gets its message. Failed
	// ones leave no gap, so after a false return the positions in out may no longer match the
	// declaration and the array must not be used.
	bool	CParticleUpdater_CPU::_CreateRuntimeSamplers(const SParticleDeclaration &declaration, TArray<PParticleSamplerCPU> &out, CMessageStream &messages) const
	{
		const CParticleUpdateManager_CPU	*manager = _CPUManager();
		if (manager == nullptr || !manager->HasRemapperTable())
			return false;
		out.Clear();
		bool	ok = true;
		for (const SParticleDeclaration::SSampler &sampler : declaration.m_Samplers)
		{
			const PParticleSamplerCPU	created = _CreateRuntimeSampler(sampler, messages);
			if (created == nullptr || out.PushBack(created) == kInvalidIndex)
				ok = false;
		}
		return ok;
	}

	bool	CParticleUpdater_CPU::_CreateRuntimeKernels(const SParticleDeclaration &declaration, const CParticleDescriptor *layer, CMessageStream &messages)
	{
		// Dropped first, so a layer without this kernel, or a failed creation, leaves none behind.
		m_EvolveKernel = nullptr;
		// Bit 5 of the mask, value 32, decides whether the layer needs this kernel. When it is
		// clear, having no kernel counts as success.
		if (layer == nullptr || (layer->m_Implementation.m_ActiveEvaluatorMask & (1u << 5)) == 0)
			return true;
		PParticleKernelCPU_Evolver_Nodegraph	kernel = Mem::New<CParticleKernelCPU_Evolver_Nodegraph>(this);
		if (kernel == nullptr || !kernel->Setup(declaration, *layer, messages))
		{
			messages.Error("CPU Updater: failed creating runtime kernel (Nodegraph)");
			return false;
		}
		// The result is not tested because each push is checked on its own.
		m_Evaluators.Reserve(m_Evaluators.Count() + kernel->SimStageCount() * 5);
		// A null program is passed over as success; only a push that fails stops the set-up.
		auto	append = [this](CParticleEvaluator_CPU *evaluator)
		{
			return evaluator == nullptr || m_Evaluators.PushBack(PParticleEvaluator_CPU(evaluator)) != kInvalidIndex;
		};
		for (const PParticleEvaluator_CPU &program : kernel->VaryingTimePrograms())
		{
			if (!append(program.Get()))
				return false;
		}
		// Rates count from 1 up to and including kRateCount, not from 0.
		for (u32 r = 1; r <= CParticleKernelCPU_Evolver_Nodegraph::kRateCount; ++r)
		{
			for (u32 s = 0; s < kernel->Programs(r).Count(); ++s)
			{
				if (!append(kernel->Program(r, s)))
					return false;
			}
		}
		// Kept only once all its programs are listed, so a failure on the way leaves
		// m_EvolveKernel null.
		m_EvolveKernel = kernel;
		return true;
	}

	bool	CParticleUpdater_CPU::Setup(CParticleMedium *medium, const SParticleDeclaration &declaration, const CParticleDescriptor *layer, CMessageStream &messages)
	{
		QW_PROFILE_SCOPE("CParticleUpdater_CPU::Setup");
		m_Medium = medium;
		const CParticleDescriptor	*descriptor = Descriptor();
		// The medium's descriptor decides the effect, and the layer's is used only when there is
		// no descriptor. It must be known before the remaps and the listeners, which both depend
		// on it.
		m_Effect = const_cast<CParticleEffect*>(descriptor != nullptr ? descriptor->m_Effect : (layer != nullptr ? layer->m_Effect : nullptr));
		const CScopedCallContext	asset("Asset", AssetPath());
		// Done before anything is compiled, since the spawn evaluator is created from
		// m_AttribRemap.
		if (!_BuildAttribSamplerRemap(m_AttribSamplerRemap, m_Effect.Get(), declaration) || !_BuildAttribRemap(m_AttribRemap, m_Effect.Get(), declaration))
			return false;
		// From here on a failing return leaves listeners attached, which the destructor removes.
		_AddListeners();
		// The order matters and the first failure stops the chain: the spawn evaluator further
		// down binds to the layers and samplers that these calls place in m_Implementation.
		if (!_SetupSpatialLayers(declaration) || !_CreateRuntimeSamplers(declaration, m_Implementation.m_Samplers, messages) ||
			!_CreateRuntimeKernels(declaration, layer, messages))
			return false;
		// Bit 0 of the mask tells whether the layer has a spawn program. Without it, no entry at
		// all is added to m_SpawnEvaluators.
		if (layer != nullptr && (layer->m_Implementation.m_ActiveEvaluatorMask & 1u) != 0)
		{
			// The backend is found by name at run time. Unlike a spawn program that cannot be
			// made, a missing backend fails the whole set-up.
			ICompilerBackend	*backend = CCompilerBackendHandler::FindBackendByName(CStringView("CPU_VM"));
			if (backend == nullptr)
			{
				messages.Error("CPU Backend not found. Cannot create runtime CPU Kernel (Spawn)");
				return false;
			}
			m_SpawnEvaluators.Clear();
			CParticleEvaluator_CPU::SStageKey	key;
			PParticleEvaluator_CPU	spawn = CParticleEvaluator_CPU::Create(m_AttribRemap.View(), backend, &layer->m_Implementation, declaration, messages, key);
			// A program the layer has that does not decode, link or bind is an
			// error of this set-up, which the medium keeps (its Messages): the
			// layer would spawn nothing, and a host asks there before it plays.
			if (spawn == nullptr)
				messages.Error("CPU updater: failed creating runtime kernel for spawn");
			// An evaluator with no program, or an empty one, has nothing to run, so it becomes a
			// null entry without an error message.
			if (spawn != nullptr && (spawn->Program() == nullptr || spawn->Program()->IsEmpty()))
				spawn = nullptr;
			if (spawn != nullptr && !spawn->Bind(m_Implementation, declaration))
			{
				messages.Error("CPU updater: failed binding runtime kernel for spawn");
				spawn = nullptr;
			}
			// A spawn that cannot be made leaves a null entry: the spawn step skips it.
			if (m_SpawnEvaluators.PushBack(spawn) == kInvalidIndex)
				return false;
			// Listed here as well so that an edit of the effect remaps and rebinds it with the
			// others. A null is kept out, because that loop calls each entry without a test.
			if (spawn != nullptr && m_Evaluators.PushBack(spawn) == kInvalidIndex)
				return false;
		}
		m_NeedsEvolveOnDeath = declaration.m_NeedsEvolveOnDeath;
		return true;
	}
}
