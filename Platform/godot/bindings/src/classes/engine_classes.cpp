// The engine classes the bindings wrap: each is registered here so that an
// object of it (or of a class derived from it that the bindings do not wrap)
// gets the right wrapper. A new wrapper class is added to this list.
//
// The native structs the wrappers pass by pointer are checked here too:
// a size the engine does not share fails the entry.
#include "godot/classes/audio_frame.hpp"
#include "godot/classes/object.hpp"
#include "godot/classes/ref_counted.hpp"
#include "godot/classes/array_mesh.hpp"
#include "godot/classes/atlas_texture.hpp"
#include "godot/classes/audio_effect.hpp"
#include "godot/classes/audio_effect_instance.hpp"
#include "godot/classes/audio_server.hpp"
#include "godot/classes/audio_stream_player.hpp"
#include "godot/classes/base_button.hpp"
#include "godot/classes/box_container.hpp"
#include "godot/classes/box_shape3d.hpp"
#include "godot/classes/button.hpp"
#include "godot/classes/camera3d.hpp"
#include "godot/classes/canvas_item.hpp"
#include "godot/classes/capsule_shape3d.hpp"
#include "godot/classes/check_box.hpp"
#include "godot/classes/color_picker_button.hpp"
#include "godot/classes/concave_polygon_shape3d.hpp"
#include "godot/classes/container.hpp"
#include "godot/classes/control.hpp"
#include "godot/classes/convex_polygon_shape3d.hpp"
#include "godot/classes/cylinder_shape3d.hpp"
#include "godot/classes/dir_access.hpp"
#include "godot/classes/editor_export_platform.hpp"
#include "godot/classes/editor_export_plugin.hpp"
#include "godot/classes/editor_file_system.hpp"
#include "godot/classes/editor_import_plugin.hpp"
#include "godot/classes/editor_inspector.hpp"
#include "godot/classes/editor_inspector_plugin.hpp"
#include "godot/classes/editor_interface.hpp"
#include "godot/classes/editor_plugin.hpp"
#include "godot/classes/editor_property.hpp"
#include "godot/classes/editor_settings.hpp"
#include "godot/classes/editor_spin_slider.hpp"
#include "godot/classes/engine.hpp"
#include "godot/classes/fbx_document.hpp"
#include "godot/classes/fbx_state.hpp"
#include "godot/classes/file_access.hpp"
#include "godot/classes/foldable_container.hpp"
#include "godot/classes/gltf_document.hpp"
#include "godot/classes/gltf_mesh.hpp"
#include "godot/classes/gltf_node.hpp"
#include "godot/classes/gltf_state.hpp"
#include "godot/classes/grid_container.hpp"
#include "godot/classes/h_box_container.hpp"
#include "godot/classes/image.hpp"
#include "godot/classes/image_texture.hpp"
#include "godot/classes/importer_mesh.hpp"
#include "godot/classes/label.hpp"
#include "godot/classes/main_loop.hpp"
#include "godot/classes/margin_container.hpp"
#include "godot/classes/material.hpp"
#include "godot/classes/mesh.hpp"
#include "godot/classes/mesh_instance3d.hpp"
#include "godot/classes/node.hpp"
#include "godot/classes/node3d.hpp"
#include "godot/classes/noise_texture2d.hpp"
#include "godot/classes/option_button.hpp"
#include "godot/classes/os.hpp"
#include "godot/classes/physics_direct_space_state3d.hpp"
#include "godot/classes/physics_ray_query_parameters3d.hpp"
#include "godot/classes/physics_shape_query_parameters3d.hpp"
#include "godot/classes/project_settings.hpp"
#include "godot/classes/range.hpp"
#include "godot/classes/rd_texture_format.hpp"
#include "godot/classes/rd_texture_view.hpp"
#include "godot/classes/rendering_device.hpp"
#include "godot/classes/rendering_server.hpp"
#include "godot/classes/resource.hpp"
#include "godot/classes/resource_format_loader.hpp"
#include "godot/classes/resource_importer.hpp"
#include "godot/classes/resource_loader.hpp"
#include "godot/classes/scene_tree.hpp"
#include "godot/classes/scroll_container.hpp"
#include "godot/classes/shader.hpp"
#include "godot/classes/shader_material.hpp"
#include "godot/classes/shape3d.hpp"
#include "godot/classes/sphere_shape3d.hpp"
#include "godot/classes/spin_box.hpp"
#include "godot/classes/sub_viewport.hpp"
#include "godot/classes/texture.hpp"
#include "godot/classes/texture2d.hpp"
#include "godot/classes/texture2drd.hpp"
#include "godot/classes/v_box_container.hpp"
#include "godot/classes/viewport.hpp"
#include "godot/classes/window.hpp"
#include "godot/classes/world3d.hpp"
#include "godot/core/error_macros.hpp"

namespace godot::internal
{
	// Makes one templated call per wrapped class and reports nothing back. In the list a base
	// class stands ahead of the classes derived from it, which makes it easy to see which wrapper
	// an unlisted class falls back to: the nearest listed ancestor. Keep that order when adding an
	// entry.
	void	register_engine_classes()
	{
		// The root of the hierarchy and so the last resort: an engine object with no closer
		// ancestor in the list is wrapped as a plain Object.
		register_engine_class<Object>();
		// The closest match for reference-counted classes that have no entry of their own and do
		// not descend from Resource or another listed class.
		register_engine_class<RefCounted>();
		register_engine_class<MainLoop>();
		register_engine_class<SceneTree>();
		// A node type without an entry, such as Timer, is wrapped as Node, while a 3D one such as
		// Marker3D finds Node3D on the next line first.
		register_engine_class<Node>();
		register_engine_class<Node3D>();
		register_engine_class<Camera3D>();
		register_engine_class<MeshInstance3D>();
		register_engine_class<World3D>();
		// Viewport is abstract in the engine, so the objects met in practice are Window and
		// SubViewport, which follow it.
		register_engine_class<Viewport>();
		register_engine_class<Window>();
		register_engine_class<SubViewport>();
		register_engine_class<Engine>();
		register_engine_class<OS>();
		// The engine opens files through platform-specific subclasses of this class, so its
		// wrapper is reached by way of the base class. The same goes for DirAccess.
		register_engine_class<FileAccess>();
		register_engine_class<DirAccess>();
		register_engine_class<ProjectSettings>();
		// Catches resources that have no entry, for example a PackedScene, which can then still be
		// used for its path, name and RID.
		register_engine_class<Resource>();
		register_engine_class<ResourceFormatLoader>();
		register_engine_class<ResourceLoader>();
		register_engine_class<Shader>();
		register_engine_class<Material>();
		register_engine_class<ShaderMaterial>();
		register_engine_class<Image>();
		register_engine_class<Texture>();
		// Shared base of the four texture classes below. Other 2D textures, such as a compressed
		// one loaded from disk, end up with this wrapper and still offer get_image.
		register_engine_class<Texture2D>();
		register_engine_class<ImageTexture>();
		register_engine_class<AtlasTexture>();
		register_engine_class<NoiseTexture2D>();
		register_engine_class<Texture2DRD>();
		register_engine_class<Mesh>();
		register_engine_class<ArrayMesh>();
		// ImporterMesh derives from Resource and not from Mesh, so the Mesh entry above does not
		// cover it. Without this line GLTFMesh::get_mesh would yield objects whose nearest wrapper
		// is Resource.
		register_engine_class<ImporterMesh>();
		register_engine_class<GLTFMesh>();
		register_engine_class<GLTFNode>();
		register_engine_class<GLTFState>();
		// FBXState and FBXDocument derive from their GLTF counterparts, which are registered
		// alongside them.
		register_engine_class<FBXState>();
		register_engine_class<GLTFDocument>();
		register_engine_class<FBXDocument>();
		// Shapes without an entry fall back to this one: a HeightMapShape3D, say, becomes a
		// Shape3D, which can give its debug mesh but none of its dimensions.
		register_engine_class<Shape3D>();
		register_engine_class<BoxShape3D>();
		register_engine_class<CapsuleShape3D>();
		register_engine_class<CylinderShape3D>();
		register_engine_class<SphereShape3D>();
		register_engine_class<ConvexPolygonShape3D>();
		register_engine_class<ConcavePolygonShape3D>();
		// The running server is an instance of an engine-internal subclass, so it too is matched
		// through its base.
		register_engine_class<RenderingServer>();
		register_engine_class<RenderingDevice>();
		register_engine_class<RDTextureFormat>();
		register_engine_class<RDTextureView>();
		// Implemented by a subclass belonging to the active physics engine; the base entry makes
		// the wrapper independent of which one is in use.
		register_engine_class<PhysicsDirectSpaceState3D>();
		register_engine_class<PhysicsRayQueryParameters3D>();
		register_engine_class<PhysicsShapeQueryParameters3D>();
		register_engine_class<AudioEffectInstance>();
		register_engine_class<AudioEffect>();
		register_engine_class<AudioStreamPlayer>();
		register_engine_class<AudioServer>();
		// First of the user interface branch: CanvasItem, then Control, then the containers,
		// labels and buttons built on them.
		register_engine_class<CanvasItem>();
		register_engine_class<Control>();
		register_engine_class<Container>();
		register_engine_class<BoxContainer>();
		register_engine_class<HBoxContainer>();
		register_engine_class<VBoxContainer>();
		register_engine_class<GridContainer>();
		register_engine_class<MarginContainer>();
		register_engine_class<ScrollContainer>();
		register_engine_class<FoldableContainer>();
		register_engine_class<Label>();
		// Base of SpinBox here and of EditorSpinSlider further down, so it has to stay ahead of
		// both to keep the base-first order.
		register_engine_class<Range>();
		register_engine_class<SpinBox>();
		register_engine_class<BaseButton>();
		register_engine_class<Button>();
		register_engine_class<CheckBox>();
		register_engine_class<ColorPickerButton>();
		register_engine_class<OptionButton>();
		// From here on the classes belong to the editor, apart from ResourceImporter. They are
		// registered without asking whether the engine is running as an editor. Each target's
		// exporter derives from EditorExportPlatform and falls back to this entry.
		register_engine_class<EditorExportPlatform>();
		register_engine_class<EditorExportPlugin>();
		// Listed for the sake of EditorImportPlugin, which derives from it.
		register_engine_class<ResourceImporter>();
		register_engine_class<EditorImportPlugin>();
		register_engine_class<EditorInspectorPlugin>();
		register_engine_class<EditorProperty>();
		// Derives from ScrollContainer, registered with the other containers above.
		register_engine_class<EditorInspector>();
		register_engine_class<EditorSpinSlider>();
		register_engine_class<EditorPlugin>();
		register_engine_class<EditorSettings>();
		register_engine_class<EditorFileSystem>();
		register_engine_class<EditorInterface>();
	}

	// Compares the engine's size for AudioFrame with the one compiled into the bindings. Audio
	// buffers cross the border as plain arrays of this struct, so a differing size would put every
	// element after the first at the wrong address: with 16 bytes on one side and 8 on the other,
	// element 1 would be read from the middle of element 0.
	bool	check_native_structs()
	{
		// Kept in a local because the next line passes a pointer into it, which must stay valid
		// during the call.
		const StringName	name("AudioFrame");
		// The engine answers 0 for a struct name it does not know, which then fails the comparison
		// like any other mismatch.
		const uint64_t		size = gdextension.get_native_struct_size(name._native_ptr());
		// Only the size is compared. Reordered fields of the same total size would pass, so a
		// change to AudioFrame's layout needs a look by hand.
		if (size == sizeof(AudioFrame))
			return true;
		// Both sizes are unsigned and num_int64 takes a signed number, hence the casts. Printing
		// the two values tells a struct unknown to the engine (0 bytes) from one that has merely
		// changed.
		ERR_PRINT(String("The engine's AudioFrame has ") + String::num_int64(static_cast<int64_t>(size)) + " bytes, the bindings' "
				+ String::num_int64(static_cast<int64_t>(sizeof(AudioFrame))) + ".");
		return false;
	}
}
