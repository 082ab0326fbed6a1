// The seven renderer node classes: class definitions (no fields of their
// own), kinds, texts and creation.
#include "ps_nodegraph_nodes_render.h"
#include "nodegraph_core_create.h"
#include "ps_nodegraph_fields.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	using namespace Nodegraph;

// Defines the seven concrete renderer nodes from one macro, so that they differ only in kind and
// texts. Each use gives a class its definition with no fields added, its renderer kind, its title,
// documentation and keywords, and a creation method that passes empty pin lists. The pins come
// later from the shared renderer base, which builds them from the material's properties. The class
// name doubles as the registered name through #_Class, so renaming a class also renames its
// definition.
#define QW_DEFINE_RENDERER_NODE(_Class, _Kind, _Title, _Documentation, _Keywords)							\
	HBO::CClassDefinition	*_Class::BuildClassDefinition(_Class *p)										\
	{																										\
		return HBO::FinalizeClassDefinition(HBO::NewClassDefinition<_Class>(#_Class), p);					\
	}																										\
	HBO_DEFINE_CLASS(_Class)																				\
	ERendererClass				_Class::RendererClass() const { return _Kind; }								\
	CStringUnicode				_Class::StaticTitle() { return FromWide(_Title); }							\
	CStringUnicode				_Class::StaticDocumentation() { return FromWide(_Documentation); }			\
	CParticleNode::SKeywords	_Class::StaticKeywords() { return ConstantKeywords(_Keywords); }			\
	TRefPtr<_Class>				_Class::CreateInGraph(CParticleNodeGraph *graph) { return CreateCoreNode<_Class>(graph, {}, {}); }

	// The second argument is what RendererClass() returns in place of the base method's assert, so
	// each class needs its own kind. A new kind also needs its name at the matching place in
	// RendererClassName's table. Adjacent wide literals join into one text, which lets a long
	// documentation string span lines.
	QW_DEFINE_RENDERER_NODE(CParticleNodeRendererBillboard, Renderer_Billboard, L"Billboard Renderer",
							L"Draws the particle as a billboard / sprite.\n"
							L"The generated geometry is usually a quad made of two triangles facing the camera; other billboarding modes can be selected.",
							"renderer billboard rendering draw")
	QW_DEFINE_RENDERER_NODE(CParticleNodeRendererRibbon, Renderer_Ribbon, L"Ribbon Renderer",
							L"Draws particles as a ribbon, which connects particles together.",
							"renderer ribbon rendering draw")
	QW_DEFINE_RENDERER_NODE(CParticleNodeRendererMesh, Renderer_Mesh, L"Mesh Renderer",
							L"Draws the particle as a mesh",
							"renderer mesh rendering draw")
	QW_DEFINE_RENDERER_NODE(CParticleNodeRendererTriangle, Renderer_Triangle, L"Triangle Renderer",
							L"Draws a single triangle. You can provide the Positions, UVs, Colors, and Normals of each of the 3 vertices.",
							"renderer triangle rendering draw")
	QW_DEFINE_RENDERER_NODE(CParticleNodeRendererDecal, Renderer_Decal, L"Decal Renderer",
							L"Draws the particle as a decal projected on the scene.",
							"renderer decal rendering draw")
	QW_DEFINE_RENDERER_NODE(CParticleNodeRendererLight, Renderer_Light, L"Light Renderer",
							L"Makes the particle a light source in the scene",
							"renderer light rendering lighting")
	QW_DEFINE_RENDERER_NODE(CParticleNodeRendererSound, Renderer_Sound, L"Sound Renderer",
							L"Makes the particle a sound source in the scene",
							"renderer audio sound rendering")
#undef QW_DEFINE_RENDERER_NODE
}
