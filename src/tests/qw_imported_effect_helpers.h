// What the tests of imported effects share beyond their fixture: edits of
// an effect's text, materials derived from another, raw attribute values set
// on and read from an emitter's list, engine objects wrapped for the
// plug-in, and the samplers they give an emitter (shapes, the music bus's
// audio).
#pragma once

#include "qw_imported_effect_test.h"

#include "core/qw_attribute_list.h"
#include "core/qw_audio_effect_capture.h"
#include "core/samplers/qw_attribute_sampler_audio.h"
#include "core/samplers/qw_attribute_sampler_shape.h"
#include "internal/editor/qw_export_plugin.h"

#include "standin/audio.hpp"
#include "standin/editor.hpp"
#include "standin/meshes.hpp"
#include "standin/packed_scene.hpp"

#include <godot/classes/array_mesh.hpp>
#include <godot/classes/mesh.hpp>

#include <array>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace QwImportedEffects
{
	// The text with each edit made once.
	inline std::string	Edited(std::string text, const std::vector<std::pair<std::string, std::string>> &edits)
	{
		for (const auto &[from, to] : edits)
		{
			const size_t	at = text.find(from);
			EXPECT_NE(at, std::string::npos) << from;
			if (at != std::string::npos)
				text.replace(at, from.size(), to);
		}
		return text;
	}

	// The material `base` (its text) as the material `name` of the pack: its
	// features' interface renamed, the edits made once, then the objects
	// added.
	inline std::string	DerivedMaterial(const std::string &text, const std::string &base, const std::string &name,
										const std::vector<std::pair<std::string, std::string>> &edits, const std::string &objects)
	{
		std::string			material = text;
		const std::string	from = "RendererInterfacePath = \"" + base + "\";", to = "RendererInterfacePath = \"" + name + "\";";
		for (size_t at = material.find(from); at != std::string::npos; at = material.find(from, at + to.size()))
			material.replace(at, from.size(), to);
		return Edited(material, edits) + objects;
	}

	// A property a material's feature exports, of that type, in that feature's
	// category: one the renderer sets (a "Property") or one a particle's
	// stream feeds (a "Link"), with its default when given ("DefaultValueI4 =
	// int4(1, 1, 1, 1);").
	inline std::string	MaterialExport(const std::string &uid, const std::string &name, const std::string &type, const std::string &feature,
									   const std::string &input = "Property", const std::string &defaultValue = std::string())
	{
		return "CParticleNodeTemplateExport\t" + uid + "\n{\n\tExportedName = \"" + name + "\";\n\tExportedType = " + type +
			   ";\n\tType = Input;\n\tInputType = " + input + ";\n\tCategoryName = {\n\t\t\"@eng:" + feature + "\",\n\t};\n" +
			   (defaultValue.empty() ? std::string() : "\t" + defaultValue + "\n") + "}\n";
	}

	// A feature of the material `name`, mandatory and on, that exports those
	// properties: its description in the material (`desc`), the feature in
	// the engine's interface (`feature`).
	inline std::string	MaterialFeature(const std::string &desc, const std::string &feature, const std::string &name, const std::string &featureName,
										const std::vector<std::string> &properties)
	{
		std::string	text = "CParticleRendererFeatureDesc\t" + desc + "\n{\n\tRendererInterfacePath = \"" + name + "\";\n\tRendererFeatureName = \"" +
						   featureName + "\";\n\tMandatory = true;\n\tEnabledByDefault = true;\n}\n"
						   "CParticleRendererFeature\t" + feature + "\n{\n\tFeatureName = \"" + featureName + "\";\n";
		if (!properties.empty())
		{
			text += "\tProperties = {\n";
			for (const std::string &uid : properties)
				text += "\t\t\"" + uid + "\",\n";
			text += "\t};\n";
		}
		return text + "}\n";
	}

	// The text without the objects of those UIDs.
	inline std::string	Without(std::string text, const std::vector<std::string> &uids)
	{
		for (const std::string &uid : uids)
		{
			const size_t	header = text.find("\t$" + uid + "\n{");
			const size_t	end = header != std::string::npos ? text.find("\n}\n", header) : std::string::npos;
			EXPECT_NE(end, std::string::npos) << uid;
			if (end == std::string::npos)
				continue;
			const size_t	begin = text.rfind('\n', header) + 1;
			text.erase(begin, end + 3 - begin);
		}
		return text;
	}

	using SRaw = std::array<uint8_t, 16>;

	// A raw attribute value, its components packed from byte 0 (bools one
	// byte each).
	template<typename T>
	inline SRaw	Raw(std::initializer_list<T> components)
	{
		SRaw	raw = {};
		size_t	at = 0;
		for (const T &c : components)
		{
			std::memcpy(raw.data() + at, &c, sizeof(T));
			at += sizeof(T);
		}
		return raw;
	}

	inline bool	SetValue(godot::QWAttributeList &list, const char *name, const SRaw &value)
	{
		uint8_t	in[16];
		std::memcpy(in, value.data(), 16);
		return list.set_attribute(godot::String(name), in);
	}

	// The value the emitter's running instance holds, its first `used` bytes.
	inline SRaw	Value(godot::QWAttributeList &list, const char *name, size_t used = 16)
	{
		uint8_t	out[16] = {};
		EXPECT_TRUE(list.get_attribute(godot::String(name), out)) << name;
		SRaw	raw = {};
		std::memcpy(raw.data(), out, used);
		return raw;
	}

	template<class T>
	inline godot::Ref<T>	Wrap(const standin::Object *object)
	{
		return godot::Ref<T>(godot::Object::cast_to<T>(godot::ObjectDB::get_instance(object->get_instance_id())));
	}

	// The buses "Master" and "Music", a capture on "Music", and the list's
	// audio sampler "Audio" reading its waveform into the channel group
	// "Music"; the bus.
	inline int64_t	HearTheMusicBus(const godot::Ref<godot::QWAttributeList> &list)
	{
		standin::AudioServer	*server = standin::AudioServer::get();
		server->add_bus("Master");
		const int64_t	bus = server->add_bus("Music");
		godot::Ref<Flarewisp::QWAudioEffectCapture>	capture;
		capture.instantiate();
		server->add_bus_effect(bus, standin::Ref<standin::AudioEffect>(static_cast<standin::AudioEffect*>(capture->_get_owner())));
		godot::Ref<Flarewisp::QWAttributeSamplerAudio>	audio;
		audio.instantiate();
		audio->_set_target_flarewisp_channel_group_string("Music");
		audio->_set_is_spectrum(false);
		audio->_set_bus_name("Music");
		audio->_set_effect_index(0);
		EXPECT_TRUE(list->set_attribute_sampler("Audio", godot::Ref<godot::QWAttributeSampler>(audio.ptr())));
		return bus;
	}

	// A shape sampler given a Godot shape or mesh.
	inline godot::Ref<Flarewisp::QWAttributeSamplerShape>	ShapeSampler(const godot::Ref<godot::Resource> &shape)
	{
		godot::Ref<Flarewisp::QWAttributeSamplerShape>	sampler;
		sampler.instantiate();
		sampler->set_shape(shape);
		return sampler;
	}
	inline godot::Ref<Flarewisp::QWAttributeSamplerShape>	ShapeSampler(const standin::Object *shape) { return ShapeSampler(Wrap<godot::Resource>(shape)); }

	// One on a box of `width` x 0.2 x 0.2.
	inline godot::Ref<Flarewisp::QWAttributeSamplerShape>	BoxSampler(float width = 6)
	{
		const standin::Ref<standin::BoxShape3D>	box(standin::create<standin::BoxShape3D>());
		box->set_size(standin::Vector3{ width, 0.2f, 0.2f });
		return ShapeSampler(box.ptr());
	}

	// The same, following its emitter.
	inline godot::Ref<Flarewisp::QWAttributeSamplerShape>	FollowingBox(float width)
	{
		const godot::Ref<Flarewisp::QWAttributeSamplerShape>	shape = BoxSampler(width);
		shape->set_transform_mode(Flarewisp::QWAttributeSamplerShape::TRANSFORM_PARENT);
		return shape;
	}

	// A character of two emitters packed into `scene`, then freed: one of
	// `valued` whose `name` holds `value`, and one of sampled at z 10 whose
	// "Shape" is a box 6 wide following it.
	inline void	PackCharacter(standin::PackedScene &scene, const godot::Ref<godot::QWEffect> &valued, const char *name, const SRaw &value,
						  const godot::Ref<godot::QWEffect> &sampled)
	{
		standin::Node3D		*character = standin::create<standin::Node3D>();
		godot::QWEmitter3D	*first = memnew(godot::QWEmitter3D);
		first->set_effect(valued);
		godot::QWEmitter3D	*shaped = memnew(godot::QWEmitter3D);
		standin::Node3D		*second = static_cast<standin::Node3D*>(shaped->_get_owner());
		second->set_transform(standin::Transform3D{ standin::Basis(), standin::Vector3{ 0, 0, 10 } });
		shaped->set_effect(sampled);
		character->add_child(static_cast<standin::Node*>(first->_get_owner()), false, 0);
		character->add_child(second, false, 0);
		const godot::Ref<Flarewisp::QWAttributeSamplerShape>	shape = FollowingBox(6);
		EXPECT_TRUE(SetValue(*first->_get_property_list().ptr(), name, value));
		EXPECT_TRUE(shaped->_get_property_list()->set_attribute_sampler("Shape", godot::Ref<godot::QWAttributeSampler>(shape.ptr())));
		EXPECT_EQ(scene.pack(character), 0);
		standin::destroy(character);
	}

	// A speck of a triangle, a few ten-thousandths wide, at (0, 5, 0): a mesh
	// a shape sampler following a MeshInstance3D samples at one point.
	inline godot::Ref<godot::ArrayMesh>	Speck()
	{
		godot::Ref<godot::ArrayMesh>	speck;
		speck.instantiate();
		godot::PackedVector3Array	positions;
		for (const godot::Vector3 &p : { godot::Vector3(0, 5, 0), godot::Vector3(0.0004f, 5, 0), godot::Vector3(0, 5, 0.0004f) })
			positions.push_back(p);
		godot::Array	arrays;
		arrays.resize(godot::Mesh::ARRAY_MAX);
		arrays[godot::Mesh::ARRAY_VERTEX] = positions;
		speck->add_surface_from_arrays(godot::Mesh::PRIMITIVE_TRIANGLES, arrays);
		return speck;
	}

	// Whether an export of the effect (the export plug-in's file step, as
	// Godot takes it for the effect's path, into `pck`) carries `path` with
	// bytes in it.
	inline bool	ExportCarries(const godot::Ref<godot::QWEffect> &effect, const std::string &pck, const std::string &path)
	{
		godot::Ref<Flarewisp::QWExportPlugin>	plugin;
		plugin.instantiate();
		standin::EditorExportPlugin	&exporter = *static_cast<standin::EditorExportPlugin*>(plugin->_get_owner());
		exporter.export_begin(standin::PackedStringArray(), false, pck.c_str(), 0);
		EXPECT_FALSE(exporter.export_file(effect->get_path().utf8().get_data(), "QWEffect", standin::PackedStringArray()));
		bool	carried = false;
		for (const standin::EditorExportPlugin::AddedFile &file : exporter.added_files())
			carried |= file.path.utf8() == path && file.data.size() > 8;
		return carried;
	}
}
