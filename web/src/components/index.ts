export { Badge, Button, Checkbox, EmptyState, ErrorText, Input, Label, LoadingState, ReorderButtons, Select, Textarea } from "./controls";
export type { ButtonProps, ButtonSize, ButtonVariant, CheckboxProps, EmptyStateProps, LabelProps, ReorderButtonsProps } from "./controls";
export { Modal } from "./Modal";
export type { ModalProps } from "./Modal";
export { cx } from "./cx";
export { RecoveryKeyBox } from "./RecoveryKeyBox";
export { CopyButton } from "./CopyButton";
export { BackdropFrame } from "./BackdropFrame";
export type { BackdropFrameProps } from "./BackdropFrame";
