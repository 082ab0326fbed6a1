// Effect sources for the effect oven's tests and benchmarks, built with the
// runtime's own object model and written into a source pack by its text
// serializer: layer graphs with attribute and sampler exports, renderer
// materials with their renderer interface, template files, and the
// libraries a compile needs. Nothing here depends on the test framework: a
// step that fails marks its file, whose Write then fails.
#pragma once

#include "RivudIrede_EditorRuntime.h"

#include "ps_effect.h"
#include "ps_nodegraph.h"
#include "ps_nodegraph_nodes_render.h"
#include "ps_renderer_material.h"
#include "ps_samplers_image.h"

#include <functional>
#include <string>
#include <vector>

namespace Flarewisp
{
	class CResourceManager;
}

namespace QwBakerTest
{
	using namespace Flarewisp;
	typedef Nodegraph::EDataType	T;

	// The runtime over the test program's kernel, booted as the editor boots
	// it (RivudIrede_EditorRuntime.h): every library in the system's order, so
	// that the effects the tests compile and run have their script functions
	// bound; the CPU VM back end and the baker's classes.
	class CEffectLibraries
	{
	public:
		CEffectLibraries();
		bool	m_Ok = false;

	private:
		CEditorRuntime	m_Runtime;
	};

	// Where sources go: the pack's resources (its file system and object
	// classes' resources) and the physical folder of its root.
	struct SSourcePack
	{
		CResourceManager	*m_Resources = nullptr;
		std::string			m_Root;
	};

	// One source file of the pack (loaded when it exists, unless `fresh`,
	// which deletes it first), built in a context of its own over the pack's
	// file system (so that templates and materials of files written before
	// resolve by their pack paths), then written as text.
	class CSourceFile
	{
	public:
		CSourceFile(const SSourcePack &pack, const char *virtualPath, bool fresh = false);
		~CSourceFile();

		CBaseObjectFile		&File() const { return *m_File; }
		// The file's effect, made when it has none.
		CParticleEffect		&Effect();
		template<typename X>
		TRefPtr<X>			New() { return _Check(HBO::CContext::NewObject<X>(m_File.Get())); }

		PParticleNodeGraph	Graph(const char *name, bool eventGraph = false);
		// The effect's layer graph with one layer per graph, in order, each
		// spawned by the timeline track "Start" (one burst at 0).
		void				SetLayers(TMemoryView<CParticleNodeGraph* const> graphs);
		void				SetLayers(std::initializer_list<CParticleNodeGraph*> graphs) { SetLayers(TMemoryView<CParticleNodeGraph* const>(graphs.begin(), u32(graphs.size()))); }
		// An input export of the graph: an attribute (InputType_Attribute) of
		// that category, or a plain input.
		TRefPtr<CParticleNodeTemplateExport>	Export(CParticleNodeGraph *graph, const char *name, T type, bool attribute, const char *category = "");
		// A set-life node fed by `life` (output 0), or by a constant of 1.
		void				SetLife(CParticleNodeGraph *graph, CParticleNode *life = nullptr);
		// A set-life node fed by a constant of that many seconds.
		void				SetLife(CParticleNodeGraph *graph, float seconds);
		TRefPtr<CParticleNodeSamplerData_Image>	ImageNode(CParticleNodeGraph *graph, const char *texture);
		TRefPtr<CParticleNodeRendererBillboard>	Billboard(CParticleNodeGraph *graph, const char *material);
		// Appends a graph to the effect's Templates.
		void				AddTemplate(CParticleNodeGraph *graph);
		// Wires output `out` of `from` to input `in` of `to`.
		void				Connect(CParticleNode *from, u32 out, CParticleNode *to, u32 in);

		// Writes the file into the pack (text); false when that or any step
		// before failed.
		bool				Write();

	private:
		void				_SetLife(CParticleNodeGraph *graph, CParticleNode *life, float seconds);
		template<typename X>
		TRefPtr<X>			_Check(TRefPtr<X> made) { m_Failed |= made == nullptr; return made; }
		void				_Check(bool ok) { m_Failed |= !ok; }

		SSourcePack			m_Pack;
		std::string			m_Path;
		HBO::CContext		*m_Context = nullptr;
		PBaseObjectFile		m_File;
		TRefPtr<CParticleEffect>	m_Effect;
		std::vector<PBaseObject>	m_Keep;
		bool				m_Failed = false;
	};

	// A renderer interface file listing the features, each with a float
	// property "<feature>.Value", and a material file offering them all as
	// mandatory.
	bool	WriteMaterial(const SSourcePack &pack, const char *materialPath, const char *interfacePath, std::initializer_list<const char*> features);

	// The effect of the fixture pack "fx/Fire.qwfx": two layers ("Sparks",
	// "Smoke") reading an attribute "Life" (category "Timing", defaults 2
	// and 3), "Smoke" also an image attribute sampler "Mask" whose default
	// reads "Textures/mask.png", and a billboard of "Materials/Flame.qwma"
	// (interface "Materials/Flame.qwri", features "GeometryBillboard",
	// "Diffuse" and "Glow") in each. `more` adds objects before the file is
	// written.
	bool	WriteFireEffect(const SSourcePack &pack, const char *path = "fx/Fire.qwfx", const std::function<void(CSourceFile &fx)> &more = nullptr);
	// The same material, and an effect of `layers` layers like "Sparks"
	// ("Layer<i>", each its own default of "Life").
	bool	WriteLayeredEffect(const SSourcePack &pack, const char *path, u32 layers);
}
