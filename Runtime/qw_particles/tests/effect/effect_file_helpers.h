// Effect files written in memory for the loading tests and the fuzz seeds.
#pragma once

#include "ps_effect.h"
#include "ps_layer_graph_compile_cache.h"
#include "ps_layer_compile_cache.h"
#include "ge_coordinate_frame.h"

#include "hbo_context.h"
#include "hbo_file.h"
#include "hbo_module.h"
#include "hbo_serializer.h"
#include "kr_stream.h"
#include "kr_kernel.h"
#include "kr_message_stream.h"

#include <cstring>

#include <vector>

namespace QwParticlesTest
{
	using namespace Flarewisp;

	constexpr u32	kTagBake = 0x454B4142u;
	constexpr u32	kTagEdit = 0x54494445u;

	// The bytes of a file holding one effect (or none), written with the
	// generator tag in the chosen encoding. The scratch file is unloaded.
	inline std::vector<u8>	EffectFileBytes(u32 generator, bool binary, bool withEffect = true)
	{
		PBaseObjectFile	file = HBO::DefaultContext()->FindOrCreateFile(CString("tests/effect_source.qwfx"));
		if (withEffect)
			HBO::CContext::NewObject<CParticleEffect>(file.Get());
		file->SetGenerator(generator);
		file->SetLoadedFromBinary(binary);
		CDynamicMemoryStream	out;
		CMessageStream			messages;
		HBO::CSerializerQWBO	serializer;
		std::vector<u8>			bytes;
		if (serializer.WriteFile(out, file.Get(), messages, false))
			bytes.assign(out.Data(), out.Data() + out.Tell());
		// The text reader looks at a 1 KiB header window: short files are
		// padded with blank lines.
		if (!binary && !bytes.empty() && bytes.size() < 1100)
			bytes.resize(1100, '\n');
		file->Unload();
		return bytes;
	}

	struct SCacheDesc
	{
		const char	*m_Name;
		u32			m_Axes[3];
	};

	// A baked binary file holding one effect with a layer-graph compile cache
	// (no slots) per description, in order.
	inline std::vector<u8>	EffectWithCachesBytes(std::initializer_list<SCacheDesc> descs)
	{
		PBaseObjectFile	file = HBO::DefaultContext()->FindOrCreateFile(CString("tests/effect_source.qwfx"));
		TRefPtr<CParticleEffect>	effect = HBO::CContext::NewObject<CParticleEffect>(file.Get());
		HBO::TFieldArray<HBO::TClassLink<CLayerGraphCompileCache>>	caches;
		for (const SCacheDesc &desc : descs)
		{
			TRefPtr<CLayerGraphCompileCache>	cache = HBO::CContext::NewObject<CLayerGraphCompileCache>(file.Get());
			const CString	name(desc.m_Name);
			const CUint4	axes(desc.m_Axes[0], desc.m_Axes[1], desc.m_Axes[2], 0u);
			cache->SetField(cache->FindFieldIndex(CStringView("BuildVersionName")), &name);
			cache->SetField(cache->FindFieldIndex(CStringView("CoordinateSystem")), &axes);
			caches.PushBack(HBO::TClassLink<CLayerGraphCompileCache>(cache.Get()));
		}
		effect->SetField(effect->FindFieldIndex(CStringView("LayerGraphCompileCaches")), &caches);
		file->SetGenerator(kTagBake);
		file->SetLoadedFromBinary(true);
		CDynamicMemoryStream	out;
		CMessageStream			messages;
		HBO::CSerializerQWBO	serializer;
		std::vector<u8>			bytes;
		if (serializer.WriteFile(out, file.Get(), messages, false))
			bytes.assign(out.Data(), out.Data() + out.Tell());
		effect = nullptr;
		file->Unload();
		return bytes;
	}

	template<typename V>
	inline void	SetFieldOf(CBaseObject *object, const char *field, const V &value)
	{
		object->SetField(object->FindFieldIndex(CStringView(field)), &value);
	}

	// A baked binary effect whose one compile cache ("Default", in the
	// current axes) spawns `layers` layers, each with an empty layer cache,
	// from its entry event.
	inline std::vector<u8>	BakedEffectBytes(u32 layers)
	{
		PBaseObjectFile	file = HBO::DefaultContext()->FindOrCreateFile(CString("bench/baked_source.qwfx"));
		PParticleEffect	effect = HBO::CContext::NewObject<CParticleEffect>(file.Get());
		TRefPtr<CLayerGraphCompileCache>	cache = HBO::CContext::NewObject<CLayerGraphCompileCache>(file.Get());
		TRefPtr<CLayerGraphCompileCache_EntrySlot>	entry = HBO::CContext::NewObject<CLayerGraphCompileCache_EntrySlot>(file.Get());
		TRefPtr<CLayerGraphCompileCache_EventSlot>	event = HBO::CContext::NewObject<CLayerGraphCompileCache_EventSlot>(file.Get());
		SetFieldOf(entry.Get(), "EventSlot", s32(0));
		SetFieldOf(event.Get(), "EventName", CString("Spawn"));
		SetFieldOf(event.Get(), "ParentLayerSlot", s32(-1));
		HBO::TFieldArray<s32>	targets;
		HBO::TFieldArray<HBO::TClassLink<CLayerGraphCompileCache_LayerSlot>>	layerLinks;
		for (u32 i = 0; i < layers; ++i)
		{
			targets.PushBack(s32(i));
			TRefPtr<CLayerGraphCompileCache_LayerSlot>	slot = HBO::CContext::NewObject<CLayerGraphCompileCache_LayerSlot>(file.Get());
			TRefPtr<CLayerCompileCache>					layer = HBO::CContext::NewObject<CLayerCompileCache>(file.Get());
			SetFieldOf(slot.Get(), "LayerCache", PBaseObject(layer.Get()));
			layerLinks.PushBack(HBO::TClassLink<CLayerGraphCompileCache_LayerSlot>(slot.Get()));
		}
		SetFieldOf(event.Get(), "LayerTargets", targets);
		HBO::TFieldArray<HBO::TClassLink<CLayerGraphCompileCache_EntrySlot>>	entries;
		entries.PushBack(HBO::TClassLink<CLayerGraphCompileCache_EntrySlot>(entry.Get()));
		HBO::TFieldArray<HBO::TClassLink<CLayerGraphCompileCache_EventSlot>>	events;
		events.PushBack(HBO::TClassLink<CLayerGraphCompileCache_EventSlot>(event.Get()));
		SetFieldOf(cache.Get(), "EntrySlots", entries);
		SetFieldOf(cache.Get(), "EventSlots", events);
		SetFieldOf(cache.Get(), "LayerSlots", layerLinks);
		SetFieldOf(cache.Get(), "EntryPointID", s32(0));
		SetFieldOf(cache.Get(), "BuildVersionName", CString("Default"));
		const EAxis	*axes = CCoordinateFrame::AxisSystem(CCoordinateFrame::GlobalFrame());
		SetFieldOf(cache.Get(), "CoordinateSystem", CUint4(axes[0], axes[1], axes[2], 0));
		HBO::TFieldArray<HBO::TClassLink<CLayerGraphCompileCache>>	caches;
		caches.PushBack(HBO::TClassLink<CLayerGraphCompileCache>(cache.Get()));
		SetFieldOf(effect.Get(), "LayerGraphCompileCaches", caches);
		file->SetGenerator(0x454B4142u);
		file->SetLoadedFromBinary(true);
		CDynamicMemoryStream	out;
		CMessageStream			messages;
		HBO::CSerializerQWBO	serializer;
		std::vector<u8>			bytes;
		if (serializer.WriteFile(out, file.Get(), messages, false))
			bytes.assign(out.Data(), out.Data() + out.Tell());
		file->Unload();
		return bytes;
	}

	// Rewrites the version of a binary file's header (major, minor, patch in
	// bytes 4 to 6, build in bytes 8 to 11).
	inline void	PatchBinaryVersion(std::vector<u8> &bytes, u32 version)
	{
		bytes[4] = u8(Kernel::VersionMajor(version));
		bytes[5] = u8(Kernel::VersionMinor(version));
		bytes[6] = u8(Kernel::VersionPatch(version));
		const u32	build = Kernel::VersionBuild(version);
		memcpy(&bytes[8], &build, 4);
	}
}
