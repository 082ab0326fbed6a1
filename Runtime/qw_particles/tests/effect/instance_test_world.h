// An effect wired by hand for the instance tests: a connection map whose
// entry event spawns its layers (each with a descriptor marked built, with
// no programs), the attribute list of the attributes given, installed in a
// collection.
#pragma once

#include "ps_test_scope.h"
#include "ps_effect.h"
#include "ps_effect_instance.h"
#include "ps_mediums.h"
#include "ps_descriptor.h"
#include "ps_event_connection_map.h"
#include "ps_attribute_list.h"

#include "kr_mem.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace QwParticlesTest
{
	using namespace Flarewisp;

	// Tests call Install, then Start, then look layers up with Medium. Install creates the
	// collection that the other two dereference, so it has to come first.
	class CInstanceWorld
	{
	public:
		CInstanceWorld() { m_File.reset(new CScratchFile("tests/instances.qwfx")); m_Effect = m_File->New<CParticleEffect>(); }
		~CInstanceWorld()
		{
			// The collection lets go first, then the effect, and only then does the scratch file
			// unload the objects it holds.
			m_Collection = nullptr;
			m_Effect = nullptr;
			m_File.reset();
		}

		template<typename T>
		static void	Set(CBaseObject *o, const char *field, const T &value)
		{
			// ASSERT_ macros return from this helper only: after a failure the test is marked
			// failed, but the caller carries on.
			const u32	index = o->FindFieldIndex(CStringView(field));
			ASSERT_NE(index, kInvalidIndex) << field;
			ASSERT_TRUE(o->SetField(index, &value)) << field;
		}

		// The map: entry slot 0 fires event 0, which spawns every layer.
		void	BuildMap(u32 layerCount)
		{
			TRefPtr<CEventConnectionMap>	map = Mem::New<CEventConnectionMap>(m_Effect.Get());
			const u32	entry = map->AddEntrySlot();
			const u32	event = map->AddEventSlot(CStringId("Spawn"), kInvalidIndex);
			map->m_EntrySlots[entry].m_EventSlot = event;
			// Event slots are linked to entries by index, so the event must exist before the entry
			// can name it.
			map->m_EntryPointID = entry;
			for (u32 i = 0; i < layerCount; ++i)
			{
				const u32	layer = map->AddLayerSlot();
				TRefPtr<CParticleDescriptor>	descriptor = Mem::New<CParticleDescriptor>(m_Effect.Get());
				descriptor->m_State = CParticleDescriptor::State_Built;
				descriptor->m_Usable = true;
				// Pages of 32 particles: a few dozen particles span pages.
				descriptor->m_PreferredStorageSize = CParticleStorage_MainMemory::SizeHint_Tiny;
				map->m_LayerSlots[layer].m_Descriptor = descriptor;
				// The targets end up as 0 to layerCount - 1 in order, which lets tests address a
				// layer by its number. With no layers the event spawns nothing.
				map->m_EventSlots[event].m_LayerTargets.PushBack(layer);
			}
			m_Effect->m_ConnectionMap = map;
		}

		void	Install(u32 layerCount, u32 featureFlags = 0x0E)
		{
			// The effect needs its map and feature flags in place before it is installed in the
			// new collection.
			BuildMap(layerCount);
			m_Effect->m_LayersFeatureFlagsAny = featureFlags;
			m_Collection = Mem::New<CParticleMediumCollection>();
			ASSERT_TRUE(m_Effect->InstallInMediumCollection(m_Collection.Get(), false));
		}

		PParticleAttributeDeclaration	Attr(const char *name, s32 type, float min = 0.0f, float max = 1.0f)
		{
			PParticleAttributeDeclaration	d = m_File->New<CParticleAttributeDeclaration>();
			Set(d.Get(), "ExportedName", CString(name));
			Set(d.Get(), "ExportedType", type);
			// Both bounds are switched on, but `min` and `max` only reach the float pair. An
			// integer attribute keeps its construction bounds, 0 and 100, and a value of 170 would
			// be clamped to 100.
			d->m_HasMin = true;
			d->m_HasMax = true;
			d->m_MinF = CFloat4(min);
			d->m_MaxF = CFloat4(max);
			return d;
		}

		PParticleAttributeSamplerDeclaration	Sampler(const char *name, CResourceDescriptor *desc)
		{
			PParticleAttributeSamplerDeclaration	s = m_File->New<CParticleAttributeSamplerDeclaration>();
			Set(s.Get(), "ExportedName", CString(name));
			// A null `desc` leaves the sampler without a default, which is a case of its own for
			// the tests.
			if (desc != nullptr)
				Set(s.Get(), "AttribSamplerDefaultValue", PBaseObject(desc));
			return s;
		}

		void	SetAttributes(std::initializer_list<CParticleAttributeDeclarationAbstract*> entries)
		{
			PParticleAttributeList	list = m_File->New<CParticleAttributeList>();
			HBO::TFieldArray<HBO::TClassLink<CParticleAttributeDeclarationAbstract>>	links;
			// The links keep the order of `entries`, so a test knows each attribute's position.
			for (CParticleAttributeDeclarationAbstract *e : entries)
				links.PushBack(HBO::TClassLink<CParticleAttributeDeclarationAbstract>(e));
			Set(list.Get(), "AttributeAndSamplerList", links);
			// The list is set through the field interface when the class exposes such a field, and
			// by direct assignment otherwise.
			if (m_Effect->FindFieldIndex(CStringView("AttributeFlatList")) != kInvalidIndex)
				Set(m_Effect.Get(), "AttributeFlatList", PBaseObject(list.Get()));
			else
				m_Effect->AttributeFlatList = HBO::TClassLink<CParticleAttributeList>(list.Get());
		}

		PParticleEffectInstance	Start(SEffectStartArgs args = SEffectStartArgs())
		{
			PParticleEffectInstance	instance = m_Effect->Instantiate(m_Collection.Get());
			// EXPECT_ is used because ASSERT_ needs a function returning void. An instance whose
			// Start fails is still returned, with the test marked failed.
			EXPECT_NE(instance, nullptr);
			if (instance != nullptr)
			{
				EXPECT_TRUE(instance->Start(args));
			}
			return instance;
		}

		CParticleMedium	*Medium(u32 layer)
		{
			// Null when the collection has no registry entry for the effect; otherwise the medium
			// is looked up by the layer's index.
			const SEffectRegistryEntry	*entry = m_Collection->FindEffectRegistryEntry(m_Effect.Get());
			return entry != nullptr ? entry->Medium(layer) : nullptr;
		}

		// Declared first, so the libraries start before the other members are built and stop after
		// those are destroyed.
		CParticlesScope					m_Scope;
		std::unique_ptr<CScratchFile>	m_File;
		PParticleEffect					m_Effect;
		PParticleMediumCollection		m_Collection;
	};
}
