// Effect sources and renderer materials written from a short description,
// for tests that import many small effects through the editor's importer:
// one layer of `m_Particles` particles, all spawned at the start, whose
// spawn script (`m_Script`, after `int i = ...;`, the particle's index from
// 0 to m_Particles - 1) assigns
// outputs that the renderer's link pins take by name, a life (10 s unless
// the layer gives its own), and one renderer of a material written by
// CheckMaterial.
//
// A check material ("check_billboard.qwma", "check_ribbon.qwma",
// "check_mesh.qwma") has its kind's geometry feature, always on, and every
// optional feature below, off unless a renderer turns it on by name; each
// optional feature has the boolean property of its name, which is what the
// plug-in's materials read.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace QwCheckSources
{
	enum EKind { Billboard, Ribbon, Mesh };

	// A property of a feature: its name, its type in the object files'
	// words, and whether a link (a per-particle stream) or a property
	// (one value for the renderer).
	struct SExport
	{
		const char	*m_Name;
		const char	*m_Type;
		bool		m_Link;
	};

	struct SFeature
	{
		const char				*m_Name;
		std::vector<SExport>	m_Exports;
	};

	inline const SFeature	&Geometry(EKind kind)
	{
		static const SFeature	kGeometry[3] =
		{
			{ "GeometryBillboard", { { "General.Position", "float3", true }, { "General.Size", "float", true },
									 { "General.BillboardingMode", "int", false }, { "General.Axis", "float3", true } } },
			{ "GeometryRibbon", { { "General.Position", "float3", true }, { "General.Size", "float", true },
								  { "General.BillboardingMode", "int", false }, { "General.SegmentCount", "int", false },
								  { "General.PlaneCount", "int", false }, { "General.Axis", "float3", true } } },
			{ "GeometryMesh", { { "General.Mesh", "dataGeometry", false }, { "General.Position", "float3", true },
								{ "General.Scale", "float3", true }, { "General.Orientation", "orientation", true } } },
		};
		return kGeometry[kind];
	}

	inline const std::vector<SFeature>	&OptionalFeatures()
	{
		static const std::vector<SFeature>	kFeatures =
		{
			{ "Diffuse", { { "Diffuse.Color", "float4", true }, { "Diffuse.DiffuseMap", "dataImage", false } } },
			{ "DiffuseRamp", { { "DiffuseRamp.RampMap", "dataImage", false } } },
			{ "Distortion", { { "Distortion.Color", "float4", true }, { "Distortion.DistortionMap", "dataImage", false } } },
			{ "Emissive", { { "Emissive.EmissiveColor", "float3", true }, { "Emissive.EmissiveMap", "dataImage", false } } },
			{ "EmissiveRamp", { { "EmissiveRamp.RampMap", "dataImage", false } } },
			{ "AlphaRemap", { { "AlphaRemap.AlphaMap", "dataImage", false }, { "AlphaRemap.Cursor", "float", true } } },
			{ "Atlas", { { "Atlas.Source", "int", false }, { "Atlas.SubDiv", "int2", false }, { "Atlas.TextureID", "float", true },
						 { "Atlas.Blending", "int", false }, { "Atlas.MotionVectorsMap", "dataImage", false },
						 { "Atlas.DistortionStrength", "float2", false } } },
			{ "TransformUVs", { { "TransformUVs.UVOffset", "float2", true }, { "TransformUVs.UVRotate", "float", true },
								{ "TransformUVs.UVScale", "float2", true }, { "TransformUVs.RGBOnly", "bool", false } } },
			{ "Transparent", { { "Transparent.Type", "int", false } } },
			{ "Opaque", { { "Opaque.Type", "int", false }, { "Opaque.MaskThreshold", "float", false } } },
			{ "Lit", { { "Lit.Roughness", "float", false }, { "Lit.Metalness", "float", false } } },
			{ "LegacyLit", { { "LegacyLit.NormalMap", "dataImage", false }, { "LegacyLit.SpecularMap", "dataImage", false } } },
			{ "SoftParticles", { { "SoftParticles.SoftnessDistance", "float", false } } },
			{ "MeshAtlas", { { "General.MeshID", "float", true } } },
		};
		return kFeatures;
	}

	inline const char	*MaterialName(EKind kind)
	{
		static const char	*const kNames[3] = { "check_billboard.qwma", "check_ribbon.qwma", "check_mesh.qwma" };
		return kNames[kind];
	}

	namespace Detail
	{
		inline std::string	Id(unsigned id)
		{
			char	text[16];
			std::snprintf(text, sizeof(text), "$%08X", id);
			return text;
		}
		inline std::string	Quoted(const std::string &text) { return "\"" + text + "\""; }
		inline std::string	List(const std::vector<std::string> &items)
		{
			std::string	out = "{\n";
			for (const std::string &item : items)
				out += "\t\t" + item + ",\n";
			return out + "\t}";
		}
		// One object: its class, id and fields (name, written value).
		inline std::string	Object(const char *cls, unsigned id, const std::vector<std::pair<std::string, std::string>> &fields)
		{
			std::string	out = std::string(cls) + "\t" + Id(id) + "\n{\n";
			for (const auto &f : fields)
				out += "\t" + f.first + " = " + f.second + ";\n";
			return out + "}\n";
		}
		inline std::string	Export(unsigned id, const SExport &e, const char *category)
		{
			return Object("CParticleNodeTemplateExport", id, { { "ExportedName", Quoted(e.m_Name) }, { "ExportedType", e.m_Type },
				{ "Type", "Input" }, { "InputType", e.m_Link ? "Link" : "Property" }, { "CategoryName", List({ Quoted(std::string("@eng:") + category) }) } });
		}
		inline const SExport	*FindExport(EKind kind, const std::string &name)
		{
			for (const SExport &e : Geometry(kind).m_Exports)
				if (name == e.m_Name)
					return &e;
			for (const SFeature &f : OptionalFeatures())
				for (const SExport &e : f.m_Exports)
					if (name == e.m_Name)
						return &e;
			return nullptr;
		}
	}

	// The check material of a kind.
	inline std::string	CheckMaterial(EKind kind)
	{
		using namespace Detail;
		const std::string	file = MaterialName(kind);
		std::vector<const SFeature*>	features = { &Geometry(kind) };
		for (const SFeature &f : OptionalFeatures())
			features.push_back(&f);
		std::string			body;
		std::vector<std::string>	descs;
		std::vector<std::string>	defined;
		unsigned	next = 0x1000;
		for (size_t i = 0; i < features.size(); ++i)
		{
			const SFeature	&f = *features[i];
			const bool		mandatory = i == 0;
			const unsigned	desc = 0x10 + unsigned(i);
			descs.push_back(Quoted(Id(desc)));
			body += Object("CParticleRendererFeatureDesc", desc, { { "RendererInterfacePath", Quoted(file) }, { "RendererFeatureName", Quoted(f.m_Name) },
				{ "Mandatory", mandatory ? "true" : "false" }, { "EnabledByDefault", mandatory ? "true" : "false" } });
			const unsigned	feature = 0x100 + unsigned(i);
			defined.push_back(Quoted(Id(feature)));
			std::vector<std::pair<std::string, std::string>>	fields = { { "FeatureName", Quoted(f.m_Name) } };
			std::vector<std::string>	properties;
			if (!mandatory)
			{
				const unsigned	toggle = next++;
				fields.push_back({ "Feature", Quoted(Id(toggle)) });
				body += Export(toggle, SExport{ f.m_Name, "bool", false }, f.m_Name);
			}
			for (const SExport &e : f.m_Exports)
			{
				const unsigned	id = next++;
				properties.push_back(Quoted(Id(id)));
				body += Export(id, e, f.m_Name);
			}
			fields.push_back({ "Properties", List(properties) });
			body += Object("CParticleRendererFeature", feature, fields);
		}
		return "Version = 2.24.0.1;\n" + Object("CParticleRendererMaterial", 1, { { "RendererFeatures", List(descs) } }) +
			   Object("CEngineRendererInterface", 2, { { "InterfaceName", Quoted("Flarewisp") }, { "RendererFeatures", List(defined) } }) + body;
	}

	// A renderer's value of a property: its pin's field ("ValueI", "ValueF",
	// "ValueB", "ValueD") and the value as written ("int4(3, 0, 0, 0)").
	struct SValue
	{
		std::string	m_Name;
		std::string	m_Field;
		std::string	m_Value;
	};
	inline SValue	Int(const std::string &name, int x, int y = 0) { return { name, "ValueI", "int4(" + std::to_string(x) + ", " + std::to_string(y) + ", 0, 0)" }; }
	inline SValue	Float(const std::string &name, float x, float y = 0.0f)
	{
		char	text[96];
		std::snprintf(text, sizeof(text), "float4(%.7e, %.7e, 0.0000000e+00, 0.0000000e+00)", x, y);
		return { name, "ValueF", text };
	}
	inline SValue	Path(const std::string &name, const std::string &path) { return { name, "ValueD", Detail::Quoted(path) }; }
	inline SValue	Bool(const std::string &name, bool b) { return { name, "ValueB", std::string("bool4(") + (b ? "true" : "false") + ", false, false, false)" }; }

	struct SLayer
	{
		EKind						m_Kind = Billboard;
		unsigned					m_Particles = 1;
		// Statements after "int i = ...;" (the particle's index), assigning the outputs.
		std::string					m_Script;
		// Link pins: (pin, script output).
		std::vector<std::pair<std::string, std::string>>	m_Links;
		// Optional features turned on, then property values.
		std::vector<std::string>	m_Features;
		std::vector<SValue>			m_Values;
		// Each particle's life in seconds: an expression after the script, of its locals.
		std::string					m_Life = "10.0";
	};

	// The effect source of one layer.
	inline std::string	EffectSource(const SLayer &layer)
	{
		using namespace Detail;
		static const char	*const kRendererClasses[3] = { "CParticleNodeRendererBillboard", "CParticleNodeRendererRibbon", "CParticleNodeRendererMesh" };
		std::string	body;
		unsigned	next = 0x400;
		const unsigned	script = 0x101, renderer = 0x102, life = 0x103;
		std::vector<std::string>	scriptOutputs, rendererPins;
		// One output pin per distinct script output (the life's too), with
		// the input pins it connects to; a link pin names its output as
		// "@OUT<n>@" until the output pins have their ids.
		std::vector<std::pair<std::string, std::vector<std::string>>>	connections;
		auto	outputPin = [&](const std::string &name) -> size_t
		{
			for (size_t i = 0; i < connections.size(); ++i)
				if (connections[i].first == name)
					return i;
			connections.push_back({ name, {} });
			return connections.size() - 1;
		};
		std::vector<unsigned>	outIds;
		std::string	pins;
		for (const auto &link : layer.m_Links)
		{
			const SExport	*e = FindExport(layer.m_Kind, link.first);
			const unsigned	pin = next++;
			const size_t	out = outputPin(link.second);
			connections[out].second.push_back(Quoted(Id(pin)));
			rendererPins.push_back(Quoted(Id(pin)));
			const std::string	type = e != nullptr ? e->m_Type : "float";
			pins += Object("CParticleNodePinIn", pin, { { "SelfName", Quoted(link.first) }, { "Type", type },
				{ "Owner", Quoted(Id(renderer)) }, { "BaseType", type }, { "ConnectedPins", "@OUT" + std::to_string(out) + "@" } });
		}
		for (const std::string &feature : layer.m_Features)
		{
			const unsigned	pin = next++;
			rendererPins.push_back(Quoted(Id(pin)));
			pins += Object("CParticleNodePinIn", pin, { { "SelfName", Quoted(feature) }, { "Type", "bool" }, { "Owner", Quoted(Id(renderer)) },
				{ "BaseType", "bool" }, { "ValueB", "bool4(true, false, false, false)" } });
		}
		for (const SValue &v : layer.m_Values)
		{
			const SExport	*e = FindExport(layer.m_Kind, v.m_Name);
			const std::string	type = e != nullptr ? e->m_Type : "int";
			const unsigned	pin = next++;
			rendererPins.push_back(Quoted(Id(pin)));
			pins += Object("CParticleNodePinIn", pin, { { "SelfName", Quoted(v.m_Name) }, { "Type", type }, { "Owner", Quoted(Id(renderer)) },
				{ "BaseType", type }, { v.m_Field, v.m_Value } });
		}
		const unsigned	lifePin = next++;
		const size_t	lifeOutput = outputPin("qw_life");
		connections[lifeOutput].second.push_back(Quoted(Id(lifePin)));
		// The output pins, now that their connections are known.
		std::string	outText;
		for (size_t i = 0; i < connections.size(); ++i)
		{
			const unsigned	id = next++;
			outIds.push_back(id);
			scriptOutputs.push_back(Quoted(Id(id)));
			outText += Object("CParticleNodePinOut", id, { { "SelfName", Quoted(connections[i].first) }, { "Owner", Quoted(Id(script)) },
				{ "ConnectedPins", List(connections[i].second) } });
		}
		for (size_t i = 0; i < connections.size(); ++i)
		{
			const std::string	tag = "@OUT" + std::to_string(i) + "@";
			for (size_t at = pins.find(tag); at != std::string::npos; at = pins.find(tag))
				pins.replace(at, tag.size(), List({ Quoted(Id(outIds[i])) }));
		}
		// Self ids count the layer's spawns: i runs over 0 .. m_Particles - 1.
		std::string	expression = "int i = sim.selfId().x % " + std::to_string(layer.m_Particles) + ";\\n" + layer.m_Script + "\\nqw_life = " + layer.m_Life + ";\\n";
		std::vector<std::string>	features = { Quoted(Geometry(layer.m_Kind).m_Name) };
		for (const SFeature &f : OptionalFeatures())
			features.push_back(Quoted(f.m_Name));
		body += Object("CParticleNodeGraph", 0x100, { { "CustomName", Quoted("Check") }, { "Public", "true" },
			{ "Nodes", List({ Quoted(Id(script)), Quoted(Id(renderer)), Quoted(Id(life)) }) } });
		body += Object("CParticleNodeScript", script, { { "OutputPins", List(scriptOutputs) }, { "Expression", Quoted(expression) }, { "ExecStage", "Spawn" } });
		body += outText;
		body += Object(kRendererClasses[layer.m_Kind], renderer, { { "InputPins", List(rendererPins) }, { "Material", Quoted(MaterialName(layer.m_Kind)) },
			{ "RendererFeatures", List(features) } });
		body += pins;
		body += Object("CParticleNodeSetLife", life, { { "InputPins", List({ Quoted(Id(lifePin)) }) }, { "InfiniteLifeCheck", "false" } });
		body += Object("CParticleNodePinIn", lifePin, { { "SelfName", Quoted("Life") }, { "Type", "float" }, { "Owner", Quoted(Id(life)) },
			{ "BaseType", "float" }, { "ConnectedPins", List({ Quoted(Id(outIds[lifeOutput])) }) } });
		// The layer, spawned once per start event: one particle each.
		std::vector<std::string>	times(layer.m_Particles, "0.0000000e+00");
		body += Object("CParticleNodeGraph", 0x200, { { "CustomName", Quoted("Layers") }, { "Public", "true" },
			{ "Nodes", List({ Quoted(Id(0x201)), Quoted(Id(0x202)) }) }, { "Timeline", Quoted(Id(0x230)) }, { "GraphType", "Event" } });
		body += Object("CResourceDescriptor_EventStream", 0x231, { { "Times", List(times) } });
		body += Object("CParticleTimelineTrack", 0x232, { { "CustomName", Quoted("Start") }, { "EventStream", Quoted(Id(0x231)) } });
		body += Object("CParticleTimeline", 0x230, { { "Tracks", List({ Quoted(Id(0x232)) }) } });
		body += Object("CParticleNodeEventStart", 0x201, { { "OutputPins", List({ Quoted(Id(0x211)) }) }, { "EventName", Quoted("Start") } });
		body += Object("CParticleNodePinOut", 0x211, { { "SelfName", Quoted("Signal") }, { "Type", "event" }, { "Owner", Quoted(Id(0x201)) },
			{ "BaseType", "event" }, { "ConnectedPins", List({ Quoted(Id(0x221)) }) } });
		body += Object("CParticleNodeLayer", 0x202, { { "InputPins", List({ Quoted(Id(0x221)) }) }, { "NodeGraph", Quoted(Id(0x100)) } });
		body += Object("CParticleNodePinIn", 0x221, { { "SelfName", Quoted("Spawn") }, { "Type", "event" }, { "Owner", Quoted(Id(0x202)) },
			{ "BaseType", "event" }, { "ConnectedPins", List({ Quoted(Id(0x211)) }) } });
		body += Object("CParticleEffect", 0x300, { { "LayerGraph", Quoted(Id(0x200)) } });
		return "Version = 2.24.0.1;\n" + body;
	}
}
