// Effect files written in memory for the loading tests and the fuzz seeds.
#pragma once

#include "ps_effect.h"
#include "ps_layer_graph_compile_cache.h"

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

	struct SCacheSpec
	{
		const char	*m_Name;
		u32			m_Axes[3];
	};

	// A baked binary file holding one effect with a layer-graph compile cache
	// (no slots) per spec, in order.
	inline std::vector<u8>	EffectWithCachesBytes(std::initializer_list<SCacheSpec> specs)
	{
		PBaseObjectFile	file = HBO::DefaultContext()->FindOrCreateFile(CString("tests/effect_source.qwfx"));
		TRefPtr<CParticleEffect>	effect = HBO::CContext::NewObject<CParticleEffect>(file.Get());
		HBO::TFieldArray<HBO::TClassLink<CLayerGraphCompileCache>>	caches;
		for (const SCacheSpec &spec : specs)
		{
			TRefPtr<CLayerGraphCompileCache>	cache = HBO::CContext::NewObject<CLayerGraphCompileCache>(file.Get());
			const CString	name(spec.m_Name);
			const CUint4	axes(spec.m_Axes[0], spec.m_Axes[1], spec.m_Axes[2], 0u);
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
