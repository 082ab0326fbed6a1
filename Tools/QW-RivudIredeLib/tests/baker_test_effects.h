// Effect sources of the effect oven's tests, built with the runtime's own
// object model and written into the test pack by its text serializer: layer
// graphs with attribute and sampler exports, renderer materials with their
// renderer interface, template files, and the libraries a compile needs.
#pragma once

#include "baker_test_world.h"

#include <functional>

#include "ps_effect.h"
#include "ps_nodegraph.h"
#include "ps_nodegraph_nodes_render.h"
#include "ps_renderer_material.h"
#include "ps_samplers_image.h"

namespace QwBakerTest
{
	typedef Nodegraph::EDataType	T;

	// The baker's libraries, the script compiler and the CPU VM back end.
	class CEffectLibraries
	{
	public:
		CEffectLibraries();
		~CEffectLibraries();
		bool	m_Ok = false;

	private:
		CBakerLibraries	m_Libraries;
		bool			m_Compiler = false;
		bool			m_Imaging = false;
		void			*m_VM = nullptr;
	};

	// One source file of the pack (loaded when it exists, unless `fresh`,
	// which deletes it first), built in a context
	// of its own over the pack's file system (so that templates and materials
	// of files written before resolve by their pack paths), then written as
	// text.
	class CSourceFile
	{
	public:
		CSourceFile(CBakeWorld &world, const char *virtualPath, bool fresh = false);
		~CSourceFile();

		CBaseObjectFile		&File() const { return *m_File; }
		const char			*Path() const { return m_Path.c_str(); }
		// The file's effect, made when it has none.
		CParticleEffect		&Effect();
		template<typename X>
		TRefPtr<X>			New() { return HBO::CContext::NewObject<X>(m_File.Get()); }

		PParticleNodeGraph	Graph(const char *name, bool eventGraph = false);
		// The effect's layer graph with one layer per graph, in order, each
		// spawned by one start event.
		void				SetLayers(std::initializer_list<CParticleNodeGraph*> graphs);
		// An input export of the graph: an attribute (InputType_Attribute) of
		// that category, or a plain input.
		TRefPtr<CParticleNodeTemplateExport>	Export(CParticleNodeGraph *graph, const char *name, T type, bool attribute, const char *category = "");
		// A set-life node fed by `life` (output 0), or by a constant of 1.
		void				SetLife(CParticleNodeGraph *graph, CParticleNode *life = nullptr);
		TRefPtr<CParticleNodeSamplerData_Image>	ImageNode(CParticleNodeGraph *graph, const char *texture);
		TRefPtr<CParticleNodeRendererBillboard>	Billboard(CParticleNodeGraph *graph, const char *material);
		// Appends a graph to the effect's Templates.
		void				AddTemplate(CParticleNodeGraph *graph);

		// Writes the file into the pack (text); false when that fails.
		bool				Write();

	private:
		CBakeWorld			&m_World;
		std::string			m_Path;
		HBO::CContext		*m_Context = nullptr;
		PBaseObjectFile		m_File;
		TRefPtr<CParticleEffect>	m_Effect;
		std::vector<PBaseObject>	m_Keep;
	};

	bool	Connect(CParticleNode *from, u32 out, CParticleNode *to, u32 in);

	// A renderer interface file listing the features, each with a float
	// property "<feature>.Value", and a material file offering them all as
	// mandatory.
	bool	WriteMaterial(CBakeWorld &world, const char *materialPath, const char *interfacePath, std::initializer_list<const char*> features);

	// The effect of the fixture pack "fx/Fire.qwfx": two layers ("Sparks",
	// "Smoke") reading an attribute "Life" (category "Timing", defaults 2
	// and 3), "Smoke" also an image attribute sampler "Mask" whose default
	// reads "Textures/mask.png", and a billboard of "Materials/Flame.qwma"
	// (interface "Materials/Flame.qwri", features "GeometryBillboard",
	// "Diffuse" and "Glow")
	// in each.
	// `more` adds objects before the file is written.
	bool	WriteFireEffect(CBakeWorld &world, const char *path = "fx/Fire.qwfx", const std::function<void(CSourceFile &fx)> &more = nullptr);
}
