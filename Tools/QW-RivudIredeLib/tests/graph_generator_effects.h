// The graph generators' fixture: one effect file holding a generator effect
// (a layer "Cells" of billboards, one burst at 0 living `life` seconds,
// declaring the reserved attributes that `attributes` names, with their
// types) and a generator object of class T linked to it, written into the
// pack as text (tests and benchmarks). Once its billboards are dead the
// effect's instance ends, and the generation runs no further dispatch.
#pragma once

#include "baker_effect_sources.h"

#include "ps_nodegraph_template_export.h"

#include "hbo_file.h"

#include <utility>
#include <vector>

namespace QwBakerTest
{
	typedef std::vector<std::pair<const char*, T>>	CAttributeList;

	template<typename G>
	bool	WriteGraphGenerator(const SSourcePack &pack, const char *path, const CAttributeList &attributes, float life = 1.0f)
	{
		// A layer without a renderer would be optimised away.
		if (!WriteMaterial(pack, "Materials/Cells.qwma", "Materials/Cells.qwri", { "GeometryBillboard", "Diffuse" }))
			return false;
		CSourceFile	fx(pack, path, true);
		PParticleNodeGraph	graph = fx.Graph("Cells");
		if (graph == nullptr)
			return false;
		for (const auto &a : attributes)
			fx.Export(graph.Get(), a.first, a.second, true, "Generator");
		fx.SetLife(graph.Get(), life);
		fx.Billboard(graph.Get(), "Materials/Cells.qwma");
		fx.SetLayers({ graph.Get() });
		TRefPtr<G>	generator = fx.New<G>();
		if (generator == nullptr)
			return false;
		const HBO::PLinkValue	effect(&fx.Effect());
		if (!generator->SetField(generator->FindFieldIndex(CStringView("Effect")), &effect))
			return false;
		return fx.Write();
	}

	// The generator of that class in a loaded file, or null.
	template<typename G>
	G	*FindGenerator(const PBaseObjectFile &file)
	{
		return file != nullptr ? HBO::Cast<G>(file->FindFirstObjectOfKind(G::m_Handler).Get()) : nullptr;
	}
}
